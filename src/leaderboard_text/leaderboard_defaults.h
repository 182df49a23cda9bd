#pragma once
// Defaults shared by the game's leaderboard clients and quellmir-leaderboard, so that a fresh
// checkout talks to the server that ./run starts without any configuration.
namespace quellmir::leaderboard {

inline constexpr const char* kDefaultHost = "127.0.0.1:8081";
inline constexpr const char* kAddScorePath = "/leaderboard/addscore.php?";
// Base address without a scheme, path included: every request is this followed by its query.
inline constexpr const char* kDefaultAddScoreURL = "127.0.0.1:8081/leaderboard/addscore.php?";
// A development key only: deployments set their own on both sides (flag or environment).
inline constexpr const char* kDefaultPrivateKey = "qm7";

inline constexpr const char* kUrlEnv = "QUELLMIR_LEADERBOARD_URL";
inline constexpr const char* kKeyEnv = "QUELLMIR_LEADERBOARD_KEY";

}  // namespace quellmir::leaderboard
