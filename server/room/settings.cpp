/*
 * Turns the environment and the command line into one Settings value, or into a message to print
 * instead. A single table of options drives everything: each row holds a flag, its help text and a
 * setter that checks the text and stores the result. parse_settings() runs the environment through
 * those setters first and the arguments second, then checks the rules that span several options.
 * help_text() prints the same table, so a new row is at once parsed, documented and settable from
 * the environment.
 */
#include "settings.h"

#include "client_address.h"
#include "redis_client.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>

namespace quellmir::server {

namespace {

// One row of the table. The setter gets the raw text and must leave an error text that reads well
// after the option's name, since the parser puts "--flag: " or the variable name in front of it.
struct Option {
    const char* flag;  // without the leading dashes
    const char* arg;   // "" for a switch
    const char* help;
    std::function<std::string(Settings&, const std::string&)> set;  // returns an error or ""
};

// Parses a whole decimal integer and stores it only when it lies in lo..hi, both ends included.
// With 0..65535, "70000" and "-1" are reported as outside the range, while "80x" and an empty text
// are not numbers. Both bounds fit T, so the final cast loses nothing.
template <class T>
std::string number(const std::string& v, T& out, T lo, T hi) {
    long long x = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    // A number too large even for long long is reported as out of range, not as malformed. The
    // upper bound is compared unsigned because T may be size_t; a negative x has already failed
    // the test against lo by then, as no lower bound in the table is below zero.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == v.data() + v.size() &&
                                                  (x < static_cast<long long>(lo) || static_cast<unsigned long long>(x) > static_cast<unsigned long long>(hi))))
        return "'" + v + "' is outside " + std::to_string(lo) + ".." + std::to_string(hi);
    // from_chars stops at the first character it cannot use, so the end pointer must have reached
    // the end of the text; it also takes no leading blank or plus sign.
    if (ec != std::errc() || p != v.data() + v.size()) return "'" + v + "' is not a number";
    out = static_cast<T>(x);
    return "";
}

std::string real(const std::string& v, double& out, double lo, double hi) {
    char* end = nullptr;
    double x = std::strtod(v.c_str(), &end);
    // strtod reports success on a mere prefix, so "200x" is caught by the character left at end.
    // The empty text needs its own test, because there end already points at the closing zero
    // byte.
    if (v.empty() || *end != '\0') return "'" + v + "' is not a number";
    // Written as a negated "inside" test so that "nan", which strtod accepts, fails too: every
    // comparison with NaN is false. "inf" fails against hi.
    if (!(x >= lo && x <= hi)) return "'" + v + "' is outside the allowed range";
    out = x;
    return "";
}

// Builds a setter for an integer field from a pointer to member and its limits. The lambda
// captures by value, since it outlives this call inside the static table.
template <class T>
auto integer(T Settings::*field, T lo, T hi) {
    return [=](Settings& s, const std::string& v) { return number<T>(v, s.*field, lo, hi); };
}
auto decimal(double Settings::*field, double lo, double hi) {
    return [=](Settings& s, const std::string& v) { return real(v, s.*field, lo, hi); };
}

// The table is built on the first call and never changes afterwards, so the Option pointers handed
// around in parse_settings() stay valid. Row order is the order of the help text. The defaults in
// parentheses are plain text: the values themselves come from Settings, and both must be changed
// together.
const std::vector<Option>& options() {
    static const std::vector<Option> o = {
        {"bind", "ADDR", "address to listen on (127.0.0.1; 0.0.0.0 for every interface)",
         [](Settings& s, const std::string& v) {
             if (v.empty()) return std::string("the bind address is empty");
             s.bind = v;
             return std::string();
         }},
        {"port", "N", "TCP port for WebSocket, /healthz and /metrics (7350; 0 picks a free one)",
         integer<uint16_t>(&Settings::port, 0, 65535)},
        {"threads", "N", "event loops, one per core (0: as many as the cores the process may use)",
         integer<int>(&Settings::threads, 0, 256)},
        {"regions", "LIST", "comma-separated region codes (eu,us,asia); the first serves clients that name none",
         [](Settings& s, const std::string& v) {
             std::vector<std::string> r;
             std::stringstream in(v);
             for (std::string part; std::getline(in, part, ',');)
                 if (!part.empty()) r.push_back(part);
             // Empty parts are skipped, so "eu,,us" gives eu and us, but "," leaves nothing and is
             // refused: the first region has to exist for clients that name none. The list
             // replaces the earlier one as a whole.
             if (r.empty()) return std::string("no region given");
             s.regions = r;
             return std::string();
         }},
        {"room-objects", "LIST",
         "comma-separated templates a master may spawn as room objects, a trailing * for any ending "
         "(AI/Mos0,AI/Mos1,AI/Mos2, the game's bots; empty: none)",
         [](Settings& s, const std::string& v) {
             std::vector<std::string> t;
             std::stringstream in(v);
             for (std::string part; std::getline(in, part, ',');)
                 if (!part.empty()) t.push_back(part);
             // Unlike the regions, an empty list is accepted here and means that no template is
             // allowed.
             s.room_object_templates = t;
             return std::string();
         }},
        {"app-id", "ID", "application identity to accept (empty: every one)",
         [](Settings& s, const std::string& v) {
             s.app_id = v;
             return std::string();
         }},
        {"max-players", "N", "players per room at most (20)", integer<int>(&Settings::max_players_per_room, 1, 1000)},
        {"max-rooms", "N", "rooms on the server at most (10000)", integer<size_t>(&Settings::max_rooms, 1, 10000000)},
        {"max-connections", "N", "connections at most (20000)",
         integer<size_t>(&Settings::max_connections, 1, 10000000)},
        {"max-connections-per-address", "N", "connections one client address may hold at once (64; 0: no limit)",
         integer<size_t>(&Settings::max_connections_per_address, 0, 10000000)},
        {"reserved-http-slots", "N",
         "connections kept beyond the limits for /healthz and /metrics only (16)",
         integer<size_t>(&Settings::reserved_http_slots, 0, 100000)},
        {"trusted-proxies", "LIST",
         "comma-separated proxy addresses whose X-Forwarded-For names the client (none: the header is ignored)",
         [](Settings& s, const std::string& v) {
             std::string error;
             // The parser both validates the list and yields the addresses; on failure it fills
             // error, which is passed on as it is.
             auto t = server_common::TrustedProxies::parse(v, error);
             if (!t) return error;
             s.trusted_proxies = t->addresses();
             return std::string();
         }},
        {"request-timeout-ms", "N", "time a connection has to send its whole HTTP request (5000)",
         integer<int>(&Settings::request_timeout_ms, 100, 600000)},
        {"max-objects", "N", "networked objects per room at most (5000)",
         integer<size_t>(&Settings::max_objects_per_room, 1, 1000000)},
        {"max-packet-bytes", "N", "largest WebSocket message a client may send (65536)",
         integer<size_t>(&Settings::max_packet_bytes, 256, 1 << 20)},
        {"max-name-bytes", "N", "longest room, lobby or method name (64)",
         integer<size_t>(&Settings::max_name_bytes, 1, 256)},
        {"max-nickname-bytes", "N", "longest nickname kept; longer ones are cut at a character (64)",
         integer<size_t>(&Settings::max_nickname_bytes, 1, 256)},
        {"max-blob-bytes", "N", "largest spawn data, call arguments or stream update (8192)",
         integer<size_t>(&Settings::max_blob_bytes, 64, 65536)},
        {"rate", "N", "messages per second per connection, sustained (200)",
         decimal(&Settings::max_messages_per_s, 1, 1e7)},
        {"burst", "N", "messages a connection may send at once (400)", decimal(&Settings::max_message_burst, 1, 1e7)},
        {"byte-rate", "N", "bytes per second per connection, sustained (262144)",
         decimal(&Settings::max_bytes_per_s, 1024, 1e10)},
        {"byte-burst", "N", "bytes a connection may send at once (524288)",
         decimal(&Settings::max_byte_burst, 1024, 1e10)},
        {"flood-window-ms", "N",
         "refused messages are forgiven at one burst per this long; a sender refused more than a burst is dropped (10000)",
         integer<int>(&Settings::flood_window_ms, 1, 3600000)},
        {"ping-ms", "N", "WebSocket ping interval (5000)", integer<int>(&Settings::ping_interval_ms, 100, 600000)},
        {"idle-timeout-ms", "N", "silence after which a connection is dropped (20000)",
         integer<int>(&Settings::idle_timeout_ms, 200, 3600000)},
        {"max-keepalive-ms", "N", "longest silence a client may ask for while in the background (60000)",
         integer<int>(&Settings::max_keepalive_ms, 0, 3600000)},
        {"rejoin-grace-ms", "N",
         "how long a dropped player's seat is held for it to take back, in rooms that do not set their own "
         "(20000; 0: gone at once; at most 300000)",
         integer<int>(&Settings::rejoin_grace_ms, 0, 300000)},
        {"flush-ms", "N", "longest wait of relayed state before it is written, so one write carries many (10; 0: at once)",
         integer<int>(&Settings::flush_interval_ms, 0, 100)},
        {"max-backlog-bytes", "N", "unsent bytes after which a slow reader is dropped (4194304)",
         integer<size_t>(&Settings::max_backlog_bytes, 65536, size_t(1) << 32)},
        {"shutdown-grace-ms", "N", "time clients get to read the shutdown notice (2000)",
         integer<int>(&Settings::shutdown_grace_ms, 0, 60000)},
        {"quiet", "", "log only errors and the start and stop lines",
         [](Settings& s, const std::string&) {
             s.quiet = true;
             return std::string();
         }},
        {"cluster", "URL",
         "join a cluster of nodes sharing rooms through the Redis store at redis://HOST:PORT[/DB] "
         "(none: a server on its own)",
         [](Settings& s, const std::string& v) {
             std::string error;
             // The URL is parsed here only to refuse a bad one at startup; the setting keeps the
             // original text.
             if (!parse_redis_url(v, error)) return error;
             s.cluster = v;
             return std::string();
         }},
        {"public-address", "URL", "where clients reach this node, ws://HOST:PORT/ (with --cluster; port 0: the one bound)",
         [](Settings& s, const std::string& v) {
             if (v.rfind("ws://", 0) != 0 && v.rfind("wss://", 0) != 0)
                 return "'" + v + "' does not start with ws:// or wss://";
             s.public_address = v;
             return std::string();
         }},
        {"node-id", "NAME", "this node's name in the cluster (host name and process id)",
         [](Settings& s, const std::string& v) {
             if (v.empty() || v.size() > 64) return std::string("a node name has 1 to 64 characters");
             // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte
             // can be.
             for (char c : v)
                 if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                     return std::string("a node name has letters, digits, '-', '_' and '.' only");
             s.node_id = v;
             return std::string();
         }},
        {"cluster-secret-file", "PATH",
         "file holding the cluster's secret (16 bytes or more) that seals seat tickets; every node has the same",
         [](Settings& s, const std::string& v) {
             // Read in binary so that the secret's bytes arrive unchanged on every node.
             std::ifstream in(v, std::ios::binary);
             if (!in) return "cannot read '" + v + "'";
             std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
             // The length is checked after trailing line ends are stripped, so a file with 15
             // characters and a newline is refused although it holds 16 bytes. The message names
             // the path and never the contents.
             if (secret.size() < 16) return "the secret in '" + v + "' is shorter than 16 bytes";
             s.cluster_secret = secret;
             return std::string();
         }},
        {"cluster-entry-only", "", "this node makes no rooms of its own: every new room goes to another node",
         [](Settings& s, const std::string&) {
             s.cluster_entry_only = true;
             return std::string();
         }},
        {"cluster-heartbeat-ms", "N", "how often a node publishes itself and reads the others (250)",
         integer<int>(&Settings::cluster_heartbeat_ms, 20, 10000)},
        {"cluster-expiry-ms", "N", "how long a silent node stays listed (3000)",
         integer<int>(&Settings::cluster_expiry_ms, 200, 600000)},
    };
    return o;
}

// Derives the variable name from the flag: "max-rooms" becomes QUELLMIR_SERVER_MAX_ROOMS.
std::string env_name(const char* flag) {
    std::string n = "QUELLMIR_SERVER_";
    for (const char* p = flag; *p; ++p) n += *p == '-' ? '_' : static_cast<char>(std::toupper(*p));
    return n;
}

}  // namespace

std::string help_text() {
    std::string h =
        "Usage: quellmir-server [options]\n"
        "The room server of Quellmir: lobbies, rooms and relay over WebSocket, with GET /healthz\n"
        "and GET /metrics on the same port. Every option can also be set in the environment as\n"
        "QUELLMIR_SERVER_<OPTION> (for example QUELLMIR_SERVER_PORT=7350); flags win.\n\n";
    for (const Option& o : options()) {
        std::string left = std::string("  --") + o.flag + (o.arg[0] ? std::string(" ") + o.arg : "");
        // Pads the left column to 26 characters so the help texts line up: "  --port N" has 10 and
        // gets 16 blanks. An entry of 26 or more is followed by two blanks instead.
        if (left.size() < 26) left.resize(26, ' ');
        else left += "  ";
        h += left + o.help + "\n";
    }
    h += "  --help                  this text\n";
    return h;
}

// Settings gather in a local copy that reaches the result only on the last lines, so after an
// error or --help the caller gets a message and no half-filled settings. Every error sets exit
// code 2 and stops at the first problem.
ParseResult parse_settings(int argc, char** argv, char** envp) {
    ParseResult r;
    Settings s;
    auto find = [](std::string_view flag) -> const Option* {
        for (const Option& o : options())
            if (flag == o.flag) return &o;
        return nullptr;
    };
    // The environment goes first so that a flag given later overwrites the same field.
    for (char** e = envp; e && *e; ++e) {
        std::string_view kv(*e);
        if (kv.rfind("QUELLMIR_SERVER_", 0) != 0) continue;
        // Only the first '=' separates, so a value may contain further ones.
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(kv.substr(0, eq));
        const Option* opt = nullptr;
        for (const Option& o : options())
            if (env_name(o.flag) == key) opt = &o;
        // An unknown name under the server's own prefix is an error, so a misspelled variable does
        // not pass silently.
        if (!opt) {
            r.exit_code = 2;
            r.message = "quellmir-server: unknown environment setting " + key + " (see --help)";
            return r;
        }
        std::string v(kv.substr(eq + 1));
        // Switch setters ignore their value and always turn the switch on, so "0" and the empty
        // text must be filtered out before the call.
        if (!opt->arg[0] && (v == "0" || v.empty())) continue;  // a switch turned off
        if (std::string err = opt->set(s, v); !err.empty()) {
            r.exit_code = 2;
            r.message = "quellmir-server: " + key + ": " + err;
            return r;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            r.message = help_text();
            return r;
        }
        if (a.rfind("--", 0) != 0) {
            r.exit_code = 2;
            r.message = "quellmir-server: unexpected argument '" + a + "' (see --help)";
            return r;
        }
        std::string flag = a.substr(2), value;
        bool inline_value = false;
        // Accepts "--port=7350" as well as "--port 7350". The flag is remembered as having an
        // inline value, so "--room-objects=" passes an empty text instead of taking the next
        // argument.
        if (auto eq = flag.find('='); eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag.resize(eq);
            inline_value = true;
        }
        const Option* opt = find(flag);
        if (!opt) {
            r.exit_code = 2;
            r.message = "quellmir-server: unknown option --" + flag + " (see --help)";
            return r;
        }
        if (opt->arg[0] && !inline_value) {
            if (i + 1 >= argc) {
                r.exit_code = 2;
                r.message = "quellmir-server: --" + flag + " needs a value (" + opt->arg + ")";
                return r;
            }
            // Takes the next argument whatever it looks like and advances i, so the loop does not
            // read it again as an option.
            value = argv[++i];
        }
        if (std::string err = opt->set(s, value); !err.empty()) {
            r.exit_code = 2;
            r.message = "quellmir-server: --" + flag + ": " + err;
            return r;
        }
    }
    // These checks wait until both sources are read, because the options may come in any order and
    // partly from the environment. Without --cluster the other cluster options are not checked
    // against each other.
    if (!s.cluster.empty()) {
        const char* missing = s.public_address.empty() ? "--public-address"
                              : s.cluster_secret.empty() ? "--cluster-secret-file"
                                                         : nullptr;
        if (missing) {
            r.exit_code = 2;
            r.message = std::string("quellmir-server: --cluster needs ") + missing + " (see --help)";
            return r;
        }
        // Leaves room for at least one late heartbeat before a node drops off the list: with a
        // heartbeat of 250 ms, an expiry of 499 is refused and 500 accepted.
        if (s.cluster_expiry_ms < 2 * s.cluster_heartbeat_ms) {
            r.exit_code = 2;
            r.message = "quellmir-server: --cluster-expiry-ms must be at least twice --cluster-heartbeat-ms";
            return r;
        }
    }
    r.settings = s;
    return r;
}

}  // namespace quellmir::server
