// The TCP relay as a program, for tests outside C++ (the browser tests):
//   quellmir-test-relay TARGET_PORT
// prints "relay: listening on 127.0.0.1:PORT", then takes the lines "cut" and "resume" on its
// standard input, answering "relay: cut" and "relay: resumed"; it ends when its input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "server/tcp_relay.h"

int main(int argc, char** argv) {
    int target = argc == 2 ? std::atoi(argv[1]) : 0;
    if (target <= 0 || target > 65535) {
        std::fprintf(stderr, "usage: quellmir-test-relay TARGET_PORT (1 to 65535)\n");
        return 2;
    }
    quellmir::test::TcpRelay relay(static_cast<uint16_t>(target));
    if (!relay.ok()) {
        std::fprintf(stderr, "relay: could not listen on a loopback port\n");
        return 1;
    }
    std::printf("relay: listening on 127.0.0.1:%u\n", relay.port());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "cut") {
            relay.cut();
            std::printf("relay: cut\n");
        } else if (line == "resume") {
            relay.resume();
            std::printf("relay: resumed\n");
        } else {
            std::printf("relay: unknown command '%s' (cut, resume)\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
