#include "options.h"

#include <charconv>

#include "client_address.h"
#include "leaderboard_text/leaderboard_defaults.h"

namespace quellmir::leaderboard_server {

std::optional<Options> parse_options(const std::vector<std::string>& args, const char* env_key,
                                     std::string& error) {
    Options o;
    o.key = env_key && *env_key ? env_key : leaderboard::kDefaultPrivateKey;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i], value;
        bool inline_value = false;
        if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            inline_value = true;
        }
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            continue;
        }
        bool takes_value = flag == "--bind" || flag == "--port" || flag == "--db" || flag == "--database" ||
                           flag == "--key" || flag == "--threads" || flag == "--cors-origin" ||
                           flag == "--max-connections" || flag == "--max-connections-per-address" ||
                           flag == "--reserved-http-slots" || flag == "--request-timeout-ms" ||
                           flag == "--trusted-proxies" || flag == "--refusal-window-ms" ||
                           flag == "--db-writers";
        if (!takes_value) {
            error = "unknown option " + flag + " (see --help)";
            return std::nullopt;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) {
                error = flag + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        auto number = [&](int lo, int hi) -> std::optional<int> {
            int v = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec != std::errc() || end != value.data() + value.size() || v < lo || v > hi) {
                error =
                    flag + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return std::nullopt;
            }
            return v;
        };
        if (flag == "--bind") {
            o.bind = value;
        } else if (flag == "--port") {
            auto v = number(0, 65535);
            if (!v) return std::nullopt;
            o.port = static_cast<uint16_t>(*v);
        } else if (flag == "--db" || flag == "--database") {
            if (value.empty()) {
                error = flag + " needs a path";
                return std::nullopt;
            }
            o.database = value;
        } else if (flag == "--key") {
            if (value.empty()) {
                error = "--key must not be empty";
                return std::nullopt;
            }
            o.key = value;
        } else if (flag == "--cors-origin") {
            // It goes into a response header as it is: nothing that could end the header.
            for (unsigned char c : value)
                if (c < 0x21 || c > 0x7e) {
                    error = "--cors-origin must be \"*\", an origin such as https://host:port, or empty";
                    return std::nullopt;
                }
            o.cors_origin = value;
        } else if (flag == "--threads") {
            auto v = number(1, 64);
            if (!v) return std::nullopt;
            o.threads = *v;
        } else if (flag == "--db-writers") {
            auto v = number(1, 32);
            if (!v) return std::nullopt;
            o.db_writers = *v;
        } else if (flag == "--max-connections") {
            auto v = number(1, 1000000);
            if (!v) return std::nullopt;
            o.max_connections = *v;
        } else if (flag == "--max-connections-per-address") {
            auto v = number(0, 1000000);
            if (!v) return std::nullopt;
            o.max_connections_per_address = *v;
        } else if (flag == "--reserved-http-slots") {
            auto v = number(0, 10000);
            if (!v) return std::nullopt;
            o.reserved_http_slots = *v;
        } else if (flag == "--request-timeout-ms") {
            auto v = number(100, 600000);
            if (!v) return std::nullopt;
            o.request_timeout_ms = *v;
        } else if (flag == "--trusted-proxies") {
            std::string why;
            auto t = server_common::TrustedProxies::parse(value, why);
            if (!t) {
                error = "--trusted-proxies: " + why;
                return std::nullopt;
            }
            o.trusted_proxies = t->addresses();
        } else if (flag == "--refusal-window-ms") {
            auto v = number(1, 3600000);
            if (!v) return std::nullopt;
            o.refusal_window_ms = *v;
        }
    }
    return o;
}

std::string usage() {
    return "usage: quellmir-leaderboard [--bind ADDR] [--port N] [--db PATH] [--key KEY] [--threads N]\n"
           "                            [--db-writers N] [--cors-origin ORIGIN] [--max-connections N]\n"
           "                            [--max-connections-per-address N] [--reserved-http-slots N]\n"
           "                            [--request-timeout-ms N] [--trusted-proxies LIST]\n"
           "  --bind ADDR    address to listen on (default 127.0.0.1)\n"
           "  --port N       port (default 8081; 0 picks a free one and prints it)\n"
           "  --db PATH      SQLite database file (default ./quellmir-leaderboard.sqlite3; --database also "
           "works)\n"
           "  --key KEY      shared key of score hashes (default: $QUELLMIR_LEADERBOARD_KEY, else the "
           "development key)\n"
           "  --threads N    serving threads (default 4)\n"
           "  --db-writers N writing connections to PostgreSQL (default 3); SQLite writes on one\n"
           "  --cors-origin ORIGIN\n"
           "                 pages of which origin may read the answers: * (default, any), one origin\n"
           "                 such as https://play.example, or empty for none\n"
           "  --max-connections N\n"
           "                 connections at once (default 2048)\n"
           "  --max-connections-per-address N\n"
           "                 connections one client address may hold (default 64; 0: no limit)\n"
           "  --reserved-http-slots N\n"
           "                 connections kept beyond the limits for GET /healthz only (default 16)\n"
           "  --request-timeout-ms N\n"
           "                 time from a request's first byte to its end (default 5000); idle\n"
           "                 keep-alive connections are closed after 30 s\n"
           "  --trusted-proxies LIST\n"
           "                 comma-separated proxy addresses whose X-Forwarded-For names the client\n"
           "                 (default none: the header is ignored)\n"
           "  --refusal-window-ms N\n"
           "                 for testing: refusals are logged at most 20 to a window of N ms (default 1000)\n";
}

}  // namespace quellmir::leaderboard_server
