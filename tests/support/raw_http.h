#pragma once
// Raw bytes to a loopback server and whatever comes back, for tests that send what no HTTP
// library would: broken request lines, oversized headers, stray bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quellmir::testing {

inline int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends `bytes`, then reads until the server closes, a full response (by Content-Length)
// has arrived, or `wait_s` passes.
inline std::string send_raw(int port, const std::string& bytes, double wait_s = 30) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        auto head_end = out.find("\r\n\r\n");
        auto cl = out.find("Content-Length: ");
        if (head_end != std::string::npos && cl != std::string::npos && cl < head_end) {
            size_t len = std::stoul(out.substr(cl + 16));
            if (out.size() >= head_end + 4 + len) break;
        }
    }
    ::close(fd);
    return out;
}

// The status code of a raw response, 0 when there was none.
inline int status_of(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.substr(9, 3).c_str());
}

inline std::string body_of(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

inline std::string http_get(int port, const std::string& target) {
    return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace quellmir::testing
