/*
 * Runs programs as child processes and talks to servers over loopback as an HTTP or WebSocket
 * client. Both process classes fork with the child's output sent into a pipe; a reader thread
 * copies that pipe into a string under a mutex, and the waiting methods poll the string until a
 * text appears or a deadline passes. ServerProcess also takes the listening port from that text.
 * In the WebSocket client, read_some fills buf_, parse cuts whole frames out of it, and decoded
 * messages go to inbox_. No thread serves that client: pings are answered and a close is noticed
 * during its own calls.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace quellmir::test {

using namespace std::chrono;

// Returns once the port is known, the child has exited, or kPatience has run out. In the last two
// cases port_ stays 0, which is what ok() tests.
ServerProcess::ServerProcess(const std::string& binary, std::vector<std::string> args) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return;  // no other child may inherit our ends
    args.insert(args.begin(), binary);
    args.push_back("--port");
    args.push_back("0");
    pid_ = fork();
    if (pid_ == 0) {
        // dup2 leaves descriptors 1 and 2 without close-on-exec, so these copies survive execv
        // while the pipe's own numbers do not.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, which must not run twice.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child's end is gone; otherwise
    // the reader thread would never finish.
    close(pipefd[1]);
    out_fd_ = pipefd[0];
    // The port comes in the first line; everything after goes to the log buffer.
    reader_ = std::thread([this] {
        char b[4096];
        for (;;) {
            ssize_t n = read(out_fd_, b, sizeof b);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            log_.append(b, static_cast<size_t>(n));
        }
    });
    auto deadline = steady_clock::now() + kPatience;
    while (steady_clock::now() < deadline) {
        {
            // The reader may append at the same moment, so the search and the parsing happen under
            // one lock.
            std::lock_guard lock(mu_);
            auto at = log_.find("listening on ");
            // "listening on " is 13 characters, so at + 13 is where the address starts. The space
            // after the colon proves that the port is complete: a read may end in the middle of
            // the number, and then the loop tries again.
            auto nl = at == std::string::npos ? at : log_.find(' ', log_.find(':', at + 13));
            if (at != std::string::npos && nl != std::string::npos) {
                auto colon = log_.rfind(':', nl);
                port_ = static_cast<uint16_t>(std::stoi(log_.substr(colon + 1, nl - colon - 1)));
                break;
            }
        }
        int st;
        // An early exit ends the wait at once. The status is kept because a child can be reaped
        // just once, and terminate() must not signal its old number.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            exited_ = true;
            status_ = st;
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

ServerProcess::~ServerProcess() {
    terminate();
    // Needed after a SIGKILL, where terminate() returns before its own join. The descriptor is
    // closed last, since the reader uses it until it ends.
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) close(out_fd_);
}

// May be called again: once exited_ is set, no signal is sent and the result comes from the stored
// status. A server that ended by a signal gives -1, like one that never started.
int ServerProcess::terminate(milliseconds wait) {
    if (pid_ <= 0) return -1;
    if (!exited_) {
        kill(pid_, SIGTERM);
        auto deadline = steady_clock::now() + wait;
        while (steady_clock::now() < deadline) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                status_ = st;
                break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            // -1 has the low bits of a signal death set, so WIFEXITED is false and later calls
            // return -1 as well.
            status_ = -1;
            return -1;
        }
    }
    // The process is gone, so its output ends: read it all before anyone looks at the log.
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ServerProcess::log() const {
    std::lock_guard lock(mu_);
    return log_;
}

// Looks before it checks the time, so a text already in the log is found even with a wait of 0.
bool ServerProcess::log_contains(const std::string& s, milliseconds wait) const {
    auto deadline = steady_clock::now() + wait;
    while (log().find(s) == std::string::npos) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// Unlike ServerProcess, this returns right after the fork without waiting for output. A failed
// execv shows up as exit code 127.
ChildProcess::ChildProcess(const std::string& binary, std::vector<std::string> args) {
    int out[2], in[2];
    // Close-on-exec, so that a later child does not hold this one's input open.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) return;
    args.insert(args.begin(), binary);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        dup2(in[0], 0);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // Each side keeps one end of each pipe. If the parent held out[1], the reader would not see
    // the end of the output.
    close(out[1]);
    close(in[0]);
    out_fd_ = out[0];
    in_fd_ = in[1];
    reader_ = std::thread([this] {
        char b[4096];
        for (;;) {
            ssize_t n = read(out_fd_, b, sizeof b);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            out_.append(b, static_cast<size_t>(n));
        }
    });
}

// The kill comes before the join because the reader blocks in read until the child's end of the
// pipe closes.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    close_stdin();
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) close(out_fd_);
}

std::string ChildProcess::output() const {
    std::lock_guard lock(mu_);
    return out_;
}

// Works on a copy, so the reader is not held up by the search. Stepping one character on counts
// overlapping matches: "aa" occurs twice in "aaa".
size_t ChildProcess::count(const std::string& text) const {
    std::string o = output();
    size_t n = 0;
    for (size_t at = o.find(text); at != std::string::npos; at = o.find(text, at + 1)) ++n;
    return n;
}

bool ChildProcess::wait_for(const std::string& text, milliseconds wait, size_t times) const {
    auto deadline = steady_clock::now() + wait;
    while (steady_clock::now() < deadline) {
        if (count(text) >= times) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // One more look catches text that came in during the last sleep.
    return count(text) >= times;
}

bool ChildProcess::wait_for_game(const std::string& text, size_t game_seconds, const std::string& clock) const {
    // Clock lines printed before the call do not count toward game_seconds, while `text` is
    // searched for in the whole output, earlier lines included.
    const size_t start = count(clock);
    // For 10 game seconds the wall limit is 4 * 10 + 60 = 100 seconds.
    auto deadline = steady_clock::now() + std::chrono::seconds(4 * game_seconds + 60);
    while (steady_clock::now() < deadline && count(clock) - start < game_seconds) {
        if (count(text) >= 1) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return count(text) >= 1;
}

void ChildProcess::signal(int sig) {
    // After the child is reaped, its number may belong to another process, so nothing is sent.
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// A pipe may take part of the text at a time, so the loop goes on from where the last write
// stopped. After close_stdin() it does nothing.
void ChildProcess::write_stdin(const std::string& text) {
    for (size_t at = 0; in_fd_ >= 0 && at < text.size();) {
        ssize_t n = write(in_fd_, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

void ChildProcess::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    // The reset makes a second call harmless, as when the destructor follows an explicit close.
    in_fd_ = -1;
}

// A timeout leaves the child running and unreaped, so the call can be repeated. Once reaped, later
// calls return the same code without waiting.
int ChildProcess::wait_exit(milliseconds wait) {
    auto deadline = steady_clock::now() + wait;
    while (!reaped_ && steady_clock::now() < deadline) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        else std::this_thread::sleep_for(milliseconds(10));
    }
    if (!reaped_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

namespace {

int tcp_connect(uint16_t port, int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Set before connecting, because the handshake already settles the window scaling from the
    // buffer size.
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Turns off Nagle's algorithm, so a small frame is not held back until earlier data is
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Also true when the peer has closed or the socket has failed; the read that follows then reports
// it.
bool wait_readable(int fd, milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

void write_all(int fd, const std::string& b) {
    size_t off = 0;
    while (off < b.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. The error is not reported; callers notice it when they
        // read.
        ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

}  // namespace

// A status of 0 means that no connection was made or no HTTP/1.1 answer came.
HttpReply http_get(uint16_t port, const std::string& path) {
    HttpReply r;
    int fd = tcp_connect(port);
    if (fd < 0) return r;
    write_all(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Read until the whole answer (by its Content-Length) is in, the server closes, or patience
    // runs out: never until a pause, which a busy machine can make at any point.
    std::string all;
    char b[4096];
    // The header must lie within the head, not in the body. "Content-Length: " is 16 characters;
    // with the head ending at 80 and a length of 2, the answer is whole at 80 + 4 + 2 = 86 bytes.
    auto complete = [&] {
        auto head_end = all.find("\r\n\r\n");
        if (head_end == std::string::npos) return false;
        auto cl = all.find("Content-Length: ");
        return cl != std::string::npos && cl < head_end &&
               all.size() >= head_end + 4 + std::stoul(all.substr(cl + 16));
    };
    auto deadline = steady_clock::now() + kPatience;
    while (!complete() && steady_clock::now() < deadline) {
        // Short slices of 200 ms let the loop check the deadline again while the server is silent.
        if (!wait_readable(fd, milliseconds(200))) continue;
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        all.append(b, static_cast<size_t>(n));
    }
    close(fd);
    if (all.rfind("HTTP/1.1 ", 0) != 0) return r;
    r.status = std::stoi(all.substr(9, 3));
    auto body = all.find("\r\n\r\n");
    if (body != std::string::npos) r.body = all.substr(body + 4);
    return r;
}

WsClient::~WsClient() { close(); }

void WsClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WsClient::connect(uint16_t port, const std::string& path) {
    upgrade_status_ = 0;
    fd_ = tcp_connect(port, rcvbuf_);
    if (fd_ < 0) return false;
    write_all(fd_, "GET " + path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                       extra_headers_ + "\r\n");
    std::string head;
    auto deadline = steady_clock::now() + kPatience;
    while (head.find("\r\n\r\n") == std::string::npos && steady_clock::now() < deadline) {
        if (!wait_readable(fd_, milliseconds(200))) continue;
        char b[1024];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) return false;
        head.append(b, static_cast<size_t>(n));
    }
    auto end = head.find("\r\n\r\n");
    // Kept for refused upgrades too: a 503 answer makes connect() false and upgrade_status() 503.
    if (head.rfind("HTTP/1.1 ", 0) == 0 && head.size() >= 12) upgrade_status_ = std::atoi(head.substr(9, 3).c_str());
    if (end == std::string::npos || head.rfind("HTTP/1.1 101", 0) != 0) return false;
    // The accept value for the sample key of RFC 6455.
    if (head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos) return false;
    // The server's first frames may arrive in the same read as the head. They are parsed now, as
    // no later read would bring them again.
    buf_ = head.substr(end + 4);
    parse();
    return true;
}

bool WsClient::hello(uint16_t port, const std::string& region) {
    if (!connect(port)) return false;
    send(net::msg::Hello{"quellmir", "1", region});
    // wait_for copies the message out, so the Welcome stays in the inbox for poll() and count().
    return wait_for<net::msg::Welcome>().has_value();
}

void WsClient::send_frame(uint8_t opcode, const std::string& payload, bool fin, bool masked) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const char m = masked ? char(0x80) : char(0);
    // Lengths up to 125 fit into the second byte; 126 and 127 announce a two-byte or eight-byte
    // length, high byte first. A payload of 300 bytes is written as 126, 0x01, 0x2C.
    if (payload.size() < 126) {
        f.push_back(static_cast<char>(m | static_cast<char>(payload.size())));
    } else if (payload.size() <= 0xffff) {
        f.push_back(static_cast<char>(m | 126));
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size()));
    } else {
        f.push_back(static_cast<char>(m | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>(uint64_t(payload.size()) >> (8 * i)));
    }
    // The fixed seed gives each thread the same sequence of mask keys on every run, without
    // sharing a generator between threads.
    static thread_local std::mt19937 rng(42);
    char key[4];
    uint32_t k = rng();
    std::memcpy(key, &k, 4);
    if (masked) f.append(key, 4);
    // The four key bytes repeat along the payload: byte 5 is combined with key[1].
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i]);
    send_raw(f);
}

void WsClient::send_packet(const std::string& bytes) { send_frame(0x2, bytes); }

void WsClient::send_raw(const std::string& bytes) {
    if (fd_ >= 0) write_all(fd_, bytes);
}

// Does at most one read. False means a timeout as well as a closed connection; peer_closed_ tells
// them apart.
bool WsClient::read_some(milliseconds wait) {
    if (fd_ < 0 || peer_closed_) return false;
    if (!wait_readable(fd_, wait)) return false;
    char b[65536];
    ssize_t n = read(fd_, b, sizeof b);
    if (n <= 0) {
        peer_closed_ = true;
        return false;
    }
    buf_.append(b, static_cast<size_t>(n));
    parse();
    return true;
}

// Takes frames off the front of buf_ until an incomplete one is left, which stays there for the
// next read. No mask key is looked for, since servers send unmasked frames.
void WsClient::parse() {
    for (;;) {
        if (buf_.size() < 2) return;
        auto b0 = static_cast<uint8_t>(buf_[0]), b1 = static_cast<uint8_t>(buf_[1]);
        uint64_t len = b1 & 0x7f;
        size_t head = 2;
        if (len == 126) {
            if (buf_.size() < 4) return;
            len = (uint64_t(uint8_t(buf_[2])) << 8) | uint8_t(buf_[3]);
            head = 4;
        } else if (len == 127) {
            if (buf_.size() < 10) return;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(buf_[2 + i]);
            head = 10;
        }
        if (buf_.size() < head + len) return;
        std::string payload = buf_.substr(head, len);
        buf_.erase(0, head + len);
        uint8_t op = b0 & 0x0f;
        if (op == 0x9) {
            send_frame(0xA, payload);
        } else if (op == 0x8) {
            // The code is sent high byte first: 0x03 0xE8 is 1000. 1005 is the standard's value
            // for a close frame without a code.
            close_code_ = payload.size() >= 2 ? uint16_t((uint8_t(payload[0]) << 8) | uint8_t(payload[1])) : 1005;
            peer_closed_ = true;
        } else if (op == 0x2) {
            if (wire::decode_server_packet(payload, inbox_)) decode_failed_ = true;
        }
    }
}

// Keeps reading for the whole of `wait` unless the peer closes, even if messages have come. The
// reference is to the inbox itself, so later reads add to it until clear().
std::vector<wire::ServerMessage>& WsClient::poll(milliseconds wait) {
    auto deadline = steady_clock::now() + wait;
    do {
        auto now = steady_clock::now();
        // Clamped at 0, because the system's poll takes a negative timeout as waiting forever.
        read_some(now < deadline ? duration_cast<milliseconds>(deadline - now) : milliseconds(0));
    } while (steady_clock::now() < deadline && !peer_closed_);
    // Drain what is already there without waiting.
    while (read_some(milliseconds(0))) {
    }
    return inbox_;
}

bool WsClient::wait_closed(milliseconds wait) {
    auto deadline = steady_clock::now() + wait;
    // Messages that arrive before the close are still decoded into the inbox.
    while (!peer_closed_ && steady_clock::now() < deadline)
        read_some(duration_cast<milliseconds>(deadline - steady_clock::now()));
    return peer_closed_;
}

}  // namespace quellmir::test
