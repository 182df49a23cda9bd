/*
 * Runs a private redis-server and a group of server nodes as child processes for tests. The store
 * gets a temporary folder and a port the kernel picked, and counts as ready only once its output
 * says that it accepts connections. The cluster part builds on a ready store: it writes a shared
 * secret to a temporary file and passes that file and the store's URL to each node it starts.
 * Teardown runs the other way, with the nodes going before the secret file and the store.
 */
#include "server/redis_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace quellmir::test {

std::optional<std::string> redis_server_binary() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        std::string candidate = d + "/redis-server";
        // An empty PATH entry is skipped, since it would otherwise test /redis-server in the root
        // folder.
        if (!d.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

uint16_t free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    // Port 0, left by the zeroed address, makes the kernel choose a free port, and getsockname
    // reads back which one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

RedisProcess::RedisProcess() {
    char tmpl[] = "/tmp/quellmir-redis-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    // Another process may take the port between the probe and the launch, so each attempt asks for
    // a new one.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
        port_ = free_loopback_port();
        ready_ = launch();
    }
}

RedisProcess::~RedisProcess() {
    stop();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool RedisProcess::launch() {
    auto bin = redis_server_binary();
    if (!bin || port_ == 0) return false;
    child_ = std::make_unique<ChildProcess>(
        *bin, std::vector<std::string>{"--port", std::to_string(port_), "--bind", "127.0.0.1", "--dir", dir_, "--save",
                                       "", "--appendonly", "no", "--daemonize", "no"});
    if (child_->wait_for("Ready to accept connections", kPatience)) return true;
    // A child that never became ready is killed and waited for, so that it cannot hold the port or
    // folder during the next attempt.
    child_->signal(SIGKILL);
    child_->wait_exit(kPatience);
    child_.reset();
    return false;
}

void RedisProcess::stop() {
    if (!child_) return;
    child_->signal(SIGTERM);
    if (child_->wait_exit(kPatience) == -1) {
        child_->signal(SIGKILL);
        child_->wait_exit(kPatience);
    }
    child_.reset();
    ready_ = false;
}

// Keeps port_ as it was, because running nodes were given the store's URL when they started.
bool RedisProcess::restart() {
    stop();
    // The port was ours a moment ago; a closing socket may hold it for a few tries.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ready_ && std::chrono::steady_clock::now() < deadline) ready_ = launch();
    return ready_;
}

}  // namespace quellmir::test

namespace quellmir::test {

ClusterProcesses::ClusterProcesses(std::string server_binary) : binary_(std::move(server_binary)) {
    if (!redis_.ok()) return;
    char tmpl[] = "/tmp/quellmir-secret-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return;
    const std::string secret = "the secret of this test cluster\n";
    bool written = write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    close(fd);
    if (written) secret_file_ = tmpl;
}

ClusterProcesses::~ClusterProcesses() {
    nodes_.clear();
    if (!secret_file_.empty()) unlink(secret_file_.c_str());
}

bool ClusterProcesses::start(const std::string& id, std::vector<std::string> extra, std::string& why) {
    std::vector<std::string> args{"--threads", "2", "--cluster", redis_.url(), "--public-address", "ws://127.0.0.1:0/",
                                  "--node-id", id, "--cluster-secret-file", secret_file_,
                                  "--cluster-heartbeat-ms", "100", "--cluster-expiry-ms", "1500", "--quiet"};
    // Placed after the defaults so that a repeated option, such as --cluster-expiry-ms, can
    // replace the one above.
    args.insert(args.end(), extra.begin(), extra.end());
    nodes_[id] = std::make_unique<ServerProcess>(binary_, args);
    if (nodes_[id]->ok()) return true;
    why = nodes_[id]->log();
    return false;
}

}  // namespace quellmir::test
