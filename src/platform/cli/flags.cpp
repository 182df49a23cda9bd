/*
 * Holds a list of declared flags and fills it from the arguments first and the environment second.
 * Both paths go through assign, which checks a value against the flag's kind and range and stores
 * it as text; the getters turn that text back into a number or a switch state. Flags have to be
 * added before parse, since an undeclared name is an error, and the getters give their fallback
 * until a parse has set the flag.
 */
#include "platform/cli/flags.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/log/log.h"

namespace quellmir::platform::cli {
namespace {

// strtod in the "C" locale terms we need; the browser's standard library has no floating-point
// from_chars. `whole` says the entire text was a number (no leading blanks, nothing after).
void parse_double(const std::string& text, double& out, bool& whole, bool& range_error) {
    whole = false;
    range_error = false;
    // strtod skips leading blanks by itself, so " 12" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return;
    // strtod leaves errno alone on success, so an ERANGE from an earlier call would be taken for
    // this one's.
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // For "12x" the end pointer stops at the x, and the text is not a number as a whole.
    if (end != text.c_str() + text.size()) return;
    whole = true;
    range_error = errno == ERANGE;
    out = d;
}

std::string quoted(const std::string& s) { return "'" + log::sample(s, 40) + "'"; }

std::string number_text(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // A variable that is set but empty gives an empty string, not none; assign reads that as off
    // for a switch and as an error for a number.
    return std::string(v);
}

std::string env_name(const std::string& flag) {
    std::string out = "QUELLMIR_";
    for (char c : flag) {
        if (c == '-') {
            out.push_back('_');
        } else if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Flags::Flags(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

void Flags::add(Flag f) {
    // Names must be unique because find returns the first match, so a second flag of the same name
    // could not be reached by name.
    assert(!find(f.name) && "a flag is defined twice");
    flags_.push_back(std::move(f));
}

Flags::Flag Flags::make(const std::string& name, Kind kind, const std::string& value_name,
                        const std::string& help) {
    Flag f;
    f.name = name;
    f.kind = kind;
    f.value_name = value_name;
    f.help = help;
    return f;
}

void Flags::add_switch(const std::string& name, const std::string& help) {
    add(make(name, Kind::Switch, "", help));
}

void Flags::add_int(const std::string& name, const std::string& value_name, const std::string& help,
                    int64_t min, int64_t max) {
    Flag f = make(name, Kind::Int, value_name, help);
    f.imin = min;
    f.imax = max;
    add(std::move(f));
}

void Flags::add_float(const std::string& name, const std::string& value_name, const std::string& help,
                      double min, double max) {
    Flag f = make(name, Kind::Float, value_name, help);
    f.min = min;
    f.max = max;
    add(std::move(f));
}

void Flags::add_string(const std::string& name, const std::string& value_name, const std::string& help) {
    add(make(name, Kind::String, value_name, help));
}

Flags::Flag* Flags::find(const std::string& name) {
    for (Flag& f : flags_)
        if (f.name == name) return &f;
    return nullptr;
}

const Flags::Flag* Flags::find(const std::string& name) const {
    for (const Flag& f : flags_)
        if (f.name == name) return &f;
    return nullptr;
}

// The text and the set mark change only after the value has passed its check, so a refused value
// leaves the flag as it was.
std::optional<std::string> Flags::assign(Flag& f, const std::string& value, const std::string& source) {
    switch (f.kind) {
        case Kind::Switch: {
            // The comparison is exact, so "True" is an error. An empty value means off, as in
            // "--name=".
            if (value == "1" || value == "true" || value == "yes" || value == "on") {
                f.text = "1";
            } else if (value == "0" || value == "false" || value == "no" || value == "off" || value.empty()) {
                f.text = "0";
            } else {
                return source + ": " + quoted(value) + " is not 1, 0, true, false, yes, no, on or off";
            }
            break;
        }
        case Kind::Int: {
            int64_t n = 0;
            auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars stops at the first character that does not fit, so "12x" fails the
            // pointer test; it takes no plus sign or leading blank either. A number too long for
            // 64 bits still has all its digits consumed, so it passes here and gets the range
            // error below.
            if (value.empty() || r.ptr != value.data() + value.size() || r.ec == std::errc::invalid_argument)
                return source + ": " + quoted(value) + " is not a whole number";
            if (r.ec == std::errc::result_out_of_range || n < f.imin || n > f.imax)
                return source + ": " + quoted(value) + " is out of range (" + std::to_string(f.imin) +
                       " to " + std::to_string(f.imax) + ")";
            f.text = value;
            break;
        }
        case Kind::Float: {
            double d = 0;
            bool whole = false, range_error = false;
            parse_double(value, d, whole, range_error);
            // strtod accepts "nan", and a NaN would slip through the range test below because both
            // comparisons are false for it.
            if (value.empty() || !whole || std::isnan(d)) return source + ": " + quoted(value) + " is not a number";
            if (range_error || !std::isfinite(d) || d < f.min || d > f.max)
                return source + ": " + quoted(value) + " is out of range (" + number_text(f.min) + " to " +
                       number_text(f.max) + ")";
            f.text = value;
            break;
        }
        case Kind::String: f.text = value; break;
    }
    f.set = true;
    return std::nullopt;
}

std::optional<std::string> Flags::parse(int argc, const char* const* argv, const EnvLookup& env) {
    std::vector<std::string> args;
    // Index 0 is skipped as the program's name. A null entry becomes an empty argument, which
    // parse then reports as unexpected.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return parse(args, env);
}

// Clears the results of an earlier parse first, so the same object can parse again. The first
// error ends the work, and flags assigned before it keep their values.
std::optional<std::string> Flags::parse(const std::vector<std::string>& args, const EnvLookup& env) {
    help_ = false;
    for (Flag& f : flags_) {
        f.set = false;
        f.text.clear();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a bad argument or variable elsewhere still returns
            // an error, with help() true as well.
            help_ = true;
            continue;
        }
        // There are no positional arguments: a plain word, a single-dash option and a bare "--"
        // all end here.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0)
            return "unexpected argument " + quoted(a) + " (see --help)";
        std::string name = a.substr(2);
        std::optional<std::string> inline_value;
        // Only the first '=' splits, so "--name=a=b" gives the value "a=b", and "--name=" gives an
        // empty value rather than a missing one.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        Flag* f = find(name);
        if (!f) return "unknown flag --" + log::sample(name, 40) + " (see --help)";
        // A switch does not take the next argument. "--name=0" turns it off, while "--name 0"
        // turns it on and then fails on the stray 0.
        if (f->kind == Kind::Switch) {
            if (auto err = assign(*f, inline_value.value_or("1"), "--" + name)) return err;
            continue;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            // "--seconds --fps 30" is a missing value, not a value of "--fps".
            if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0)
                return "--" + name + " needs a value (" + f->value_name + ")";
            // A single dash is accepted, so "--name -5" passes -5; a value that starts with two
            // dashes needs the "=" form. The increment keeps the loop from reading the value as a
            // flag.
            value = args[++i];
        }
        // A flag given twice keeps its last value.
        if (auto err = assign(*f, value, "--" + name)) return err;
    }
    for (Flag& f : flags_) {
        // This skip is what lets the command line win; the variable of a flag already given is not
        // even checked.
        if (f.set) continue;
        std::string var = env_name(f.name);
        if (auto v = env(var))
            if (auto err = assign(f, *v, var)) return err;
    }
    return std::nullopt;
}

std::string Flags::usage() const {
    std::ostringstream o;
    o << "usage: " << program_ << " [flags]\n" << summary_ << "\n\nflags:\n";
    for (const Flag& f : flags_) {
        std::string left = "  --" + f.name + (f.value_name.empty() ? "" : " " + f.value_name);
        o << left;
        // Help texts line up at column 24. "  --data-dir DIR" is 16 characters and gets 8 blanks;
        // a left part of 24 or more stands on its own line with the help below it.
        if (left.size() < 24) {
            o << std::string(24 - left.size(), ' ');
        } else {
            o << "\n" << std::string(24, ' ');
        }
        o << f.help << "\n";
    }
    o << "  --help                show this text\n\n";
    o << "Each flag may also be set in the environment as QUELLMIR_<NAME> (--data-dir DIR is\n"
         "QUELLMIR_DATA_DIR=DIR); the command line wins.\n";
    return o.str();
}

bool Flags::has(const std::string& name) const {
    const Flag* f = find(name);
    return f && f->set;
}

bool Flags::get_switch(const std::string& name) const {
    const Flag* f = find(name);
    // assign has already reduced "true", "yes" and "on" to "1". An unknown or unset flag reads as
    // off.
    return f && f->set && f->text == "1";
}

int64_t Flags::get_int(const std::string& name, int64_t fallback) const {
    const Flag* f = find(name);
    // An unknown name or a flag of another kind gives the fallback just as an unset flag does.
    if (!f || !f->set || f->kind != Kind::Int) return fallback;
    int64_t n = fallback;
    std::from_chars(f->text.data(), f->text.data() + f->text.size(), n);
    return n;
}

double Flags::get_float(const std::string& name, double fallback) const {
    const Flag* f = find(name);
    if (!f || !f->set || f->kind != Kind::Float) return fallback;
    double d = fallback;
    bool whole = false, range_error = false;
    parse_double(f->text, d, whole, range_error);
    return whole ? d : fallback;
}

std::string Flags::get_string(const std::string& name, const std::string& fallback) const {
    const Flag* f = find(name);
    // There is no check of the kind: a number comes back as it was typed, and a switch as "1" or
    // "0".
    return f && f->set ? f->text : fallback;
}

}  // namespace quellmir::platform::cli
