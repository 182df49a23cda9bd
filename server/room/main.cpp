// quellmir-server: the room server of Quellmir.
#include <sys/resource.h>

#include <cstdio>

#include "server.h"
#include "server_log.h"
#include "settings.h"

int main(int argc, char** argv, char** envp) {
    using namespace quellmir::server;
    ParseResult p = parse_settings(argc, argv, envp);
    // No settings need not mean an error: with exit code 0 the message goes to stdout as it
    // stands, otherwise to stderr with a newline added.
    if (!p.settings) {
        std::fputs(p.message.c_str(), p.exit_code == 0 ? stdout : stderr);
        if (p.exit_code != 0) std::fputc('\n', stderr);
        return p.exit_code;
    }
    log::set_quiet(p.settings->quiet);
    // Every connection is a descriptor: take what the system allows, not the default 1024.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges; if the call
        // fails, the server carries on with the old limit.
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    Server server(*p.settings);
    if (auto err = server.listen()) {
        std::fprintf(stderr, "quellmir-server: %s\n", err->c_str());
        return 1;
    }
    log::notice("listening on " + p.settings->bind + ":" + std::to_string(server.port()) +
                " loops=" + std::to_string(server.loop_count()));
    return server.run();
}
