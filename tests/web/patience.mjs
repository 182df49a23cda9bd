// How long a browser test waits for something that must happen. Software-rendered Chromium
// beside other tests on a small machine draws only a few frames a second, so the waits are for
// conditions, and this bound is reached only when something is really wrong.
export const kPatience = 90000;
