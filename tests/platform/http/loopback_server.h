/*
 * The constructor opens a listening socket and starts one thread, which takes connections one
 * after another until the destructor sets the stop flag and joins it. For each connection the
 * thread reads the headers, records the target, asks the handler, and then sends and closes or
 * keeps the socket. The handler runs on that thread, so data it shares with the test needs its own
 * protection.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for backend tests: each request gets the answer the
// handler chooses, or none at all (the connection is held open until the server stops).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellmir::testing {

class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        bool hang = false;  // never answer
    };
    using Handler = std::function<Answer(const std::string& target)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, and getsockname reads it back, so servers
        // running side by side do not collide.
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the socket is listening and the other members exist. Clients that
        // connect earlier wait in the listen backlog.
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer() {
        // The join has to come before the closing: afterwards no other thread uses held_ or fd_,
        // so no lock is needed.
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }

    int port() const { return port_; }
    std::string base() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit lets an idle server notice stop_. A blocking accept could keep the
            // destructor waiting forever.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
        }
    }

    void serve(int c) {
        std::string req;
        char buf[4096];
        // Headers may arrive in pieces, so read until the blank line. A timeout or a closed
        // connection ends the loop with whatever has come.
        while (req.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;  // generous: a busy machine can be slow to send
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        std::string target;
        // Takes the text between the first two spaces: "GET /x HTTP/1.1" gives "/x". With no space
        // at all the target stays empty.
        if (auto sp = req.find(' '); sp != std::string::npos) {
            auto sp2 = req.find(' ', sp + 1);
            target = req.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
        }
        {
            // The lock ends with this block, so a handler can call targets() without a deadlock.
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
        }
        Answer a = handler_(target);
        if (a.hang) {
            held_.push_back(c);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                          " X\r\nContent-Length: " + std::to_string(a.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + a.body;
        size_t off = 0;
        while (off < out.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error instead of a SIGPIPE that would end the test program.
            ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(c);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<int> held_;
};

}  // namespace quellmir::testing
