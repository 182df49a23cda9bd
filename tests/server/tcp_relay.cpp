/*
 * Passes bytes between clients and a loopback port, one upstream connection for each client, and
 * can break the line on demand. A single thread in run() polls the listener and all the pairs,
 * while the test's thread calls cut() and resume(). The pair list and the flags are shared under
 * mu_, which is not held during the poll, so a cut can happen in the middle of one. A byte through
 * the wake pipe then ends the poll early, and run() checks its polled descriptors against the
 * current list before using them.
 */
#include "server/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quellmir::test {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Closes with a reset rather than an orderly end: a dropped line, not a goodbye.
void hard_close(int fd) {
    if (fd < 0) return;
    // Lingering for zero seconds makes close discard unsent data and send a reset.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(uint16_t target_port) : target_(target_port) {
    // Non-blocking at both ends: run() can drain the pipe until it is empty, and wake() cannot
    // hang on a full one.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the kernel choose a free port; getsockname below finds out which.
    sockaddr_in a = loopback(0);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 64) != 0) return;
    socklen_t len = sizeof a;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    port_ = ntohs(a.sin_port);
    // Started last, so run() finds the listener, the pipe and port_ already set up.
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake();
    // After the join no other thread touches the pairs or descriptors, so the cleanup below needs
    // no lock.
    if (thread_.joinable()) thread_.join();
    drop_all();
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void TcpRelay::wake() {
    char c = 1;
    // A failed write to a full pipe loses nothing: the bytes waiting there wake the poll anyway.
    if (wake_[1] >= 0) (void)!write(wake_[1], &c, 1);
}

// The caller holds mu_, or run() has already ended.
void TcpRelay::drop_all() {
    for (Pair& p : pairs_) {
        hard_close(p.client);
        hard_close(p.upstream);
    }
    pairs_.clear();
}

// Flag and list change under one lock, so run() cannot add a pair in between. The wake makes it
// drop the closed descriptors from its poll list.
void TcpRelay::cut() {
    std::lock_guard lock(mu_);
    cut_ = true;
    drop_all();
    wake();
}

// Brings no old connection back; clients must connect anew.
void TcpRelay::resume() {
    std::lock_guard lock(mu_);
    cut_ = false;
}

bool TcpRelay::is_cut() const {
    std::lock_guard lock(mu_);
    return cut_;
}

// Counts the pairs made since the start, not those open now. A cut does not lower it, and a client
// turned away during a cut does not raise it.
int TcpRelay::connections() const {
    std::lock_guard lock(mu_);
    return connections_;
}

void TcpRelay::run() {
    char buf[64 * 1024];
    for (;;) {
        // Slot 0 is the wake pipe and slot 1 the listener; from slot 2 on, each pair takes two
        // slots, client first.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
            for (Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.upstream, POLLIN, 0});
            }
        }
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
        if (fds[0].revents) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard lock(mu_);
        if (stop_) return;
        if (fds[1].revents & POLLIN) {
            // Accepted even during a cut, since a connection left in the backlog would get through
            // after resume().
            int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0 && cut_) {
                hard_close(c);  // the line is down: nothing gets through
            } else if (c >= 0) {
                int u = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a = loopback(target_);
                if (u < 0 || connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    hard_close(u);
                    hard_close(c);
                } else {
                    int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    setsockopt(u, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    pairs_.push_back({c, u});
                    ++connections_;
                }
            }
        }
        // The pairs polled are those at the front of the list, unless a cut emptied it meanwhile.
        std::vector<size_t> closed;
        for (size_t i = 2; i + 1 < fds.size(); i += 2) {
            // Slots 2 and 3 are pair 0, slots 4 and 5 pair 1. A pair accepted in this round is at
            // the back of the list and has no slot until the next poll.
            size_t k = (i - 2) / 2;
            if (k >= pairs_.size() || pairs_[k].client != fds[i].fd) break;
            bool gone = false;
            for (int side = 0; side < 2 && !gone; ++side) {
                const pollfd& f = fds[i + static_cast<size_t>(side)];
                if (!f.revents) continue;
                int from = side == 0 ? pairs_[k].client : pairs_[k].upstream;
                int to = side == 0 ? pairs_[k].upstream : pairs_[k].client;
                // Never blocking: a socket number reused by an accept since the poll has no news.
                ssize_t n = recv(from, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                // Zero bytes mean that this side has closed; a failed write to the other side ends
                // the pair too.
                gone = n <= 0 || !write_all(to, buf, static_cast<size_t>(n));
            }
            if (gone) closed.push_back(k);
        }
        // One end closed: so does the other, in the same way (its own close, not a reset).
        for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
            close(pairs_[*it].client);
            close(pairs_[*it].upstream);
            pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
}

}  // namespace quellmir::test
