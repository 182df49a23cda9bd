#pragma once
// Command-line flags shared by every executable (clients and servers). Each flag may also come
// from an environment variable QUELLMIR_<NAME> (upper case, '-' as '_': --data-dir is
// QUELLMIR_DATA_DIR); the command line wins. Bad input is an error text, never a crash: the
// caller prints it and exits with kExitUsage.
//
//   cli::Flags flags("quellmir-headless", "Runs the game without a window.");
//   flags.add_float("seconds", "N", "run N seconds of game time, then exit", 0, 1e6);
//   if (auto err = flags.parse(argc, argv)) { fprintf(stderr, "%s\n", err->c_str()); return 2; }
//   if (flags.help()) { fputs(flags.usage().c_str(), stdout); return 0; }
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quellmir::platform::cli {

inline constexpr int kExitUsage = 2;

// Looks an environment variable up; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_env(const std::string& name);

// QUELLMIR_<NAME> for a flag name.
std::string env_name(const std::string& flag);

class Flags {
public:
    Flags(std::string program, std::string summary);

    void add_switch(const std::string& name, const std::string& help);
    void add_int(const std::string& name, const std::string& value_name, const std::string& help, int64_t min,
                 int64_t max);
    void add_float(const std::string& name, const std::string& value_name, const std::string& help,
                   double min, double max);
    void add_string(const std::string& name, const std::string& value_name, const std::string& help);

    // Reads "--name value", "--name=value" and bare "--switch", then the environment for flags
    // the command line did not give. Returns the error text, or none.
    std::optional<std::string> parse(const std::vector<std::string>& args,
                                     const EnvLookup& env = process_env);
    std::optional<std::string> parse(int argc, const char* const* argv, const EnvLookup& env = process_env);

    bool help() const { return help_; }  // --help was given
    std::string usage() const;

    bool has(const std::string& name) const;  // given on the command line or in the environment
    bool get_switch(const std::string& name) const;
    int64_t get_int(const std::string& name, int64_t fallback) const;
    double get_float(const std::string& name, double fallback) const;
    std::string get_string(const std::string& name, const std::string& fallback) const;

private:
    enum class Kind { Switch, Int, Float, String };
    struct Flag {
        std::string name;
        Kind kind = Kind::Switch;
        std::string value_name;
        std::string help;
        double min = 0, max = 0;
        int64_t imin = 0, imax = 0;
        bool set = false;
        std::string text;  // the value as given, checked
    };

    static Flag make(const std::string& name, Kind kind, const std::string& value_name,
                     const std::string& help);
    Flag* find(const std::string& name);
    const Flag* find(const std::string& name) const;
    void add(Flag f);
    // Checks and stores one value; `source` names where it came from in the error text.
    std::optional<std::string> assign(Flag& f, const std::string& value, const std::string& source);

    std::string program_;
    std::string summary_;
    std::vector<Flag> flags_;
    bool help_ = false;
};

}  // namespace quellmir::platform::cli
