/*
 * Builds a throwaway database server by running the PostgreSQL command-line tools as child
 * processes. A start finds the tools, makes the folder, picks a port, then runs initdb and pg_ctl
 * in that order, since each step uses what the one before left in the members. Tool output and the
 * server's log land in the same folder, and their tails become the failure reason. Stopping also
 * goes through pg_ctl, so it has to come before the folder is deleted.
 */
#pragma once
// A private PostgreSQL cluster for tests: initdb in a temporary folder, a server on a free
// loopback port, stopped (by its data folder's process id) and removed when the object goes.
// Runs the tools as the "postgres" user when the tests run as root, since the server refuses
// to run as root.
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quellmir::testing {

class PostgresCluster {
public:
    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster() { stop(); }

    // False with `reason` when no cluster can be had here (tools missing, no user to run as).
    bool start(std::string& reason) {
        std::string bin = find_bindir();
        if (bin.empty()) {
            reason = "PostgreSQL server tools not installed (package postgresql)";
            return false;
        }
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/quellmir-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            reason = "cannot make a temporary folder";
            return false;
        }
        dir_ = tmpl;
        if (::geteuid() == 0) {
            passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                reason = "running as root and there is no postgres user to run the server as";
                return false;
            }
            // mkdtemp gives the folder to its creator with mode 0700, so without this initdb, run
            // as postgres, could not create the data folder inside it.
            if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                reason = "cannot hand the temporary folder to the postgres user";
                return false;
            }
            as_postgres_ = true;
        }
        port_ = free_port();
        data_ = dir_ + "/data";
        if (!run({bin + "/initdb", "-D", data_, "-A", "trust", "-U", "lb", "-E", "UTF8", "--no-sync"})) {
            reason = "initdb failed: " + tail(dir_ + "/tool.log");
            return false;
        }
        // The Unix socket goes into the private folder, as the default socket directory may not be
        // writable for this user. Losing data in a crash does not matter here, hence no fsync.
        std::string opts = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_ +
                           " -c fsync=off -c max_connections=200";
        if (!run({bin + "/pg_ctl", "-D", data_, "-l", dir_ + "/server.log", "-w", "-t", "30", "-o", opts,
                  "start"})) {
            reason = "the server did not start: " + tail(dir_ + "/server.log");
            return false;
        }
        // Set only once the server is up: stop() takes a non-empty bin_ to mean there is a server
        // to shut down.
        bin_ = bin;
        return true;
    }

    void stop() {
        // Immediate mode skips the shutdown checkpoint, as the data is deleted next. Both members
        // are cleared, so a second call does nothing.
        if (!bin_.empty()) run({bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
        bin_.clear();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    // One cluster for the whole test program, started when a case first needs it; nullptr with
    // `reason` when none can be had here.
    static PostgresCluster* shared(std::string& reason) {
        // Declared before the cluster because its initializer writes here. That initializer runs
        // once, so a failed start is not retried: later calls return nullptr with the same reason.
        static std::string why;
        static std::unique_ptr<PostgresCluster> c = [] {
            auto p = std::make_unique<PostgresCluster>();
            if (!p->start(why)) p.reset();
            return p;
        }();
        reason = why;
        return c.get();
    }

    std::string conninfo() const {
        return "postgresql://lb@127.0.0.1:" + std::to_string(port_) + "/postgres?connect_timeout=5";
    }

private:
    static std::string find_bindir() {
        glob_t g{};
        std::string found;
        // glob sorts its matches by name and the last is taken: with folders 15 and 16, the one
        // under 16.
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
            found = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
        ::globfree(&g);
        return found;
    }

    // Binding to port 0 lets the kernel choose; getsockname reads the choice back.
    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    static std::string tail(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        // Keeps the last 400 bytes: a 1000-byte log is cut from offset 600.
        return text.size() > 400 ? text.substr(text.size() - 400) : text;
    }

    // True only for exit status 0; a failed exec ends as 127 and so gives false. The first
    // argument must be a full path, since execv does not search PATH.
    bool run(std::vector<std::string> args) {
        if (as_postgres_) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open((dir_ + "/tool.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string dir_, data_, bin_;
    int port_ = 0;
    bool as_postgres_ = false;
};

}  // namespace quellmir::testing
