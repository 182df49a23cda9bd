/*
 * Checks how a command-line parser reads typed flags, reports bad input and falls back to the
 * environment. Each test builds the same four-flag parser, hands parse an argument list with an
 * environment lookup, and reads the values back through the typed getters. parse answers nullopt
 * on success and an error text otherwise, so the tests check that answer before they read values.
 * The environment comes in as a function, so the real process environment cannot change a result.
 */
#include "platform/cli/flags.h"

#include <gtest/gtest.h>

#include <map>

using namespace quellmir::platform::cli;

namespace {

// The limits set here, 0 to 100 for seconds and 0 to 1000 for seed, are the ones the out-of-range
// rows further down just overstep with 100.01 and 1001. Change them together.
Flags make_flags() {
    Flags f("prog", "A test program.");
    f.add_float("seconds", "N", "run N seconds", 0, 100);
    f.add_int("seed", "N", "seed", 0, 1000);
    f.add_string("data-dir", "DIR", "data folder");
    f.add_switch("touch", "touch controls");
    return f;
}

EnvLookup env_of(const std::map<std::string, std::string>& vars) {
    // The map is captured by value because the lookup outlives the argument, which for kNoEnv is a
    // temporary.
    return [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

const EnvLookup kNoEnv = env_of({});

}  // namespace

TEST(Flags, GoodCommandLines) {
    Flags f = make_flags();
    ASSERT_EQ(f.parse({"--seconds", "2.5", "--seed=7", "--data-dir", "/tmp/x y", "--touch"}, kNoEnv),
              std::nullopt);
    EXPECT_DOUBLE_EQ(f.get_float("seconds", 0), 2.5);
    EXPECT_EQ(f.get_int("seed", 0), 7);
    EXPECT_EQ(f.get_string("data-dir", ""), "/tmp/x y");
    EXPECT_TRUE(f.get_switch("touch"));
    EXPECT_FALSE(f.help());

    // A second parse starts afresh; absent flags read as the fallback.
    ASSERT_EQ(f.parse({"--seconds=0", "--touch=false", "--help"}, kNoEnv), std::nullopt);
    EXPECT_TRUE(f.has("seconds"));
    // An explicit 0 counts as given, so the fallback 9 must not replace it.
    EXPECT_EQ(f.get_float("seconds", 9), 0);
    EXPECT_FALSE(f.has("seed"));
    EXPECT_EQ(f.get_int("seed", 42), 42);
    EXPECT_FALSE(f.get_switch("touch"));
    EXPECT_TRUE(f.help());
    EXPECT_NE(f.usage().find("--data-dir DIR"), std::string::npos);
}

TEST(Flags, BadInputIsAnErrorNamingTheFlag) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string error_has;
    };
    // "nan" is refused as a number, while "inf" parses and then fails the range check. "--seconds
    // --seed 1" shows that a following flag is not swallowed as the value, although "-0.01" is.
    // The last row wants the newline escaped as \x0a, so an argument cannot fake a second line of
    // output.
    const Case cases[] = {
        {{"--seconds", "abc"}, {}, "--seconds: 'abc' is not a number"},
        {{"--seconds", ""}, {}, "is not a number"},
        {{"--seconds", "1.5s"}, {}, "is not a number"},
        {{"--seconds", "nan"}, {}, "is not a number"},
        {{"--seconds", "inf"}, {}, "out of range"},
        {{"--seconds", "-0.01"}, {}, "out of range"},
        {{"--seconds", "100.01"}, {}, "out of range"},
        {{"--seconds"}, {}, "--seconds needs a value"},
        {{"--seconds", "--seed", "1"}, {}, "--seconds needs a value"},
        {{"--seed", "1.5"}, {}, "not a whole number"},
        {{"--seed", "1001"}, {}, "out of range"},
        {{"--seed", "99999999999999999999999"}, {}, "out of range"},
        {{"--touch=maybe"}, {}, "--touch: 'maybe'"},
        {{"--bogus"}, {}, "unknown flag --bogus"},
        {{"-x"}, {}, "unexpected argument '-x'"},
        {{"stray"}, {}, "unexpected argument 'stray'"},
        {{"--"}, {}, "unexpected argument '--'"},
        {{}, {{"QUELLMIR_SEED", "seven"}}, "QUELLMIR_SEED: 'seven' is not a whole number"},
        {{"--seconds", std::string("a\nforged line")}, {}, "'a\\x0aforged line'"},
    };
    for (const Case& c : cases) {
        Flags f = make_flags();
        auto err = f.parse(c.args, env_of(c.env));
        // ASSERT leaves the test here on a missing error, before the next line dereferences it.
        ASSERT_TRUE(err.has_value()) << c.error_has;
        EXPECT_NE(err->find(c.error_has), std::string::npos) << *err;
    }
    // Limits themselves are accepted.
    Flags f = make_flags();
    EXPECT_EQ(f.parse({"--seconds", "100", "--seed", "0"}, kNoEnv), std::nullopt);
}

TEST(Flags, EnvironmentFillsWhatTheCommandLineLeaves) {
    EXPECT_EQ(env_name("data-dir"), "QUELLMIR_DATA_DIR");
    Flags f = make_flags();
    auto env = env_of({{"QUELLMIR_SEED", "5"}, {"QUELLMIR_DATA_DIR", "/env"}, {"QUELLMIR_TOUCH", "yes"}});
    ASSERT_EQ(f.parse({"--data-dir", "/cli"}, env), std::nullopt);
    EXPECT_EQ(f.get_int("seed", 0), 5);
    EXPECT_EQ(f.get_string("data-dir", ""), "/cli");  // the command line wins
    EXPECT_TRUE(f.get_switch("touch"));
    EXPECT_FALSE(f.has("seconds"));
}
