#pragma once
// Starts a real server process for integration tests, on a port it picks itself (--port 0),
// and reads the port from its "listening on ADDR:PORT" line. The process is stopped by its id
// when the fixture goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace quellmir::testing {

// How long a test waits for a process to start, answer or end. A busy machine can take seconds;
// only a real fault takes this long.
inline constexpr double kPatienceS = 30;

class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // Runs `program args...`; waits up to `wait_s` for the listening line. False (with
    // output() holding what it printed) when it exits or stays silent instead.
    bool start(const std::string& program, const std::vector<std::string>& args, double wait_s = kPatienceS) {
        int out[2];
        if (::pipe(out) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;  // exited
            output_.append(buf, static_cast<size_t>(n));
            auto at = output_.find("listening on ");
            if (at != std::string::npos) {
                auto colon = output_.find(':', output_.find(' ', at + 10) + 1);
                auto nl = output_.find_first_of(",\n", colon);
                if (colon != std::string::npos && nl != std::string::npos) {
                    port_ = std::atoi(output_.substr(colon + 1, nl - colon - 1).c_str());
                    return port_ > 0;
                }
            }
        }
        return false;
    }

    // Waits for the process to end by itself; its exit code, or -1 when it did not end in time.
    int wait_exit(double wait_s = kPatienceS) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
        while (std::chrono::steady_clock::now() < end) {
            drain();
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    // Also empties the output pipe, so a chatty server never blocks on a full one.
    bool running() {
        drain();
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (wait_exit() < 0) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
            }
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // SIGKILL: the process gets no chance to finish anything.
    void kill_hard() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        drain();
    }

    int port() const { return port_; }
    const std::string& output() {
        drain();
        return output_;
    }

private:
    void drain() {
        if (fd_ < 0) return;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            output_.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string output_;
};

}  // namespace quellmir::testing
