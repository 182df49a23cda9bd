// quellmir-server: the room server of Quellmir.
#include <cstdio>

#include "server.h"
#include "server_log.h"
#include "settings.h"

int main(int argc, char** argv, char** envp) {
    using namespace quellmir::server;
    ParseResult p = parse_settings(argc, argv, envp);
    if (!p.settings) {
        std::fputs(p.message.c_str(), p.exit_code == 0 ? stdout : stderr);
        if (p.exit_code != 0) std::fputc('\n', stderr);
        return p.exit_code;
    }
    log::set_quiet(p.settings->quiet);
    Server server(*p.settings);
    if (auto err = server.listen()) {
        std::fprintf(stderr, "quellmir-server: %s\n", err->c_str());
        return 1;
    }
    log::notice("listening on " + p.settings->bind + ":" + std::to_string(server.port()) +
                " loops=" + std::to_string(server.loop_count()));
    return server.run();
}
