#!/bin/bash
# Builds the fuzz targets with clang-14's libFuzzer and AddressSanitizer and runs each for
# SECONDS (default 20) from its seed corpus. Not part of ./test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-20}"
out="build/fuzz"
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Iserver/leaderboard)

clang++-14 "${flags[@]}" fuzz/records_fuzz.cpp src/leaderboard/records.cpp -o "$out/records_fuzz"
clang++-14 "${flags[@]}" fuzz/leaderboard_query_fuzz.cpp server/leaderboard/service.cpp \
    server/leaderboard/query.cpp src/leaderboard/score_text.cpp src/platform/http/url.cpp \
    src/platform/digest/md5.cpp src/platform/log/log.cpp src/platform/text/shown_text.cpp -lcrypto \
    -o "$out/leaderboard_query_fuzz"
clang++-14 "${flags[@]}" -Iserver/room fuzz/ws_frame_fuzz.cpp server/room/ws_frame.cpp -o "$out/ws_frame_fuzz"

for t in records_fuzz leaderboard_query_fuzz ws_frame_fuzz; do
    corpus="$out/${t}_corpus"
    mkdir -p "$corpus"
    cp -n fuzz/corpus/"$t"/* fuzz/corpus/"${t%_fuzz}"/* "$corpus"/ 2>/dev/null || true
    echo "fuzz: $t for ${seconds}s"
    "$out/$t" -max_total_time="$seconds" -max_len=4096 "$corpus" 2>&1 | tail -3
done
