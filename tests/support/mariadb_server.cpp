/*
 * Runs a private MariaDB server for tests in a fresh temporary directory. The constructor must go
 * in order: build the data folder with mariadb-install-db, spawn the server on a socket in that
 * directory and a free loopback port, poll until root can connect over the socket, then create the
 * test database and user. If anything fails after the spawn, the child is stopped before the error
 * is rethrown. stop() sends SIGTERM and escalates to SIGKILL after a limit; it is shared by the
 * constructor's failure path and the destructor.
 */
#include "tests/support/mariadb_server.h"

#include "data/mariadb_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gs::test {

namespace {

// How long waitUntilReady keeps polling before giving up, and how long stop() waits after SIGTERM
// before sending SIGKILL.
constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kStopLimit = std::chrono::seconds(60);

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Tries the candidate paths in this order and returns the first one the current user may execute.
std::string FindServerBinary() {
    for (const char* path : {"/usr/sbin/mariadbd", "/usr/sbin/mysqld", "/usr/bin/mariadbd"})
        if (IsExecutable(path)) return path;
    throw std::runtime_error("MariaDbServer: mariadbd not found; run scripts/install-deps.sh");
}

// The --user=root flag is appended only when the effective user id is 0, so an ordinary user's run
// passes no --user at all.
std::vector<std::string> AsRootWhenRoot(std::vector<std::string> args) {
    if (::geteuid() == 0) args.push_back("--user=root");
    return args;
}

}  // namespace

MariaDbServer::MariaDbServer() : port_(FreePort()) {
    const std::string data = dir_.file("data");
    const std::string installLog = dir_.file("install.log");
    // The installer's output goes to install.log, and on failure the whole log is placed in the
    // exception text.
    if (!RunChild(AsRootWhenRoot({"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + data,
                                  "--auth-root-authentication-method=normal", "--skip-test-db"}),
                  installLog))
        throw std::runtime_error("MariaDbServer: mariadb-install-db failed:\n" + ReadWholeFile(installLog));
    // --no-defaults keeps any system option files out, so only these flags shape the server. The
    // socket, pid file and logs all live inside dir_.
    pid_ = SpawnChild(AsRootWhenRoot({FindServerBinary(), "--no-defaults", "--datadir=" + data,
                                 "--socket=" + socketPath(), "--port=" + std::to_string(port_),
                                 "--bind-address=127.0.0.1", "--skip-name-resolve", "--pid-file=" + dir_.file("pid"),
                                 "--log-error=" + dir_.file("error.log"), "--innodb-buffer-pool-size=16M",
                                 "--performance-schema=OFF", "--skip-log-bin"}),
                 dir_.file("server.log"));
    // A constructor that throws never runs its destructor, so the already spawned server has to be
    // stopped here.
    try {
        waitUntilReady();
        createUser();
    } catch (...) {
        stop();
        throw;
    }
}

MariaDbServer::~MariaDbServer() { stop(); }

// This is a no-op while pid_ is not positive, so calling it after the child has been reaped or was
// never spawned does nothing.
void MariaDbServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 50 ms
    // until it is reaped or waitpid fails.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Clearing pid_ makes any later stop() return at once.
    pid_ = -1;
}

Settings MariaDbServer::settings() const {
    Settings s;
    s.HostName = "127.0.0.1:" + std::to_string(port_);
    s.Database = kDatabase;
    s.UserName = kUser;
    s.Password = kPassword;
    return s;
}

Settings MariaDbServer::rootSettings() const {
    Settings s;
    // Puts the socket path where the host name goes and gives no password.
    s.HostName = socketPath();
    s.UserName = "root";
    return s;
}

// The server takes a few seconds to open its socket; connecting is the only sure sign.
void MariaDbServer::waitUntilReady() {
    // Each round first checks whether the server has already exited, then tries a root connection
    // only once the socket file exists. A failed connection is swallowed and retried every 100 ms
    // until kStartLimit passes.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
        int status = 0;
        // Once waitpid has reaped the child, pid_ is cleared so the caller's stop() does not
        // signal a pid that may have been reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("MariaDbServer: mariadbd ended:\n" + ReadWholeFile(dir_.file("error.log")));
        }
        struct stat st {};
        if (::stat(socketPath().c_str(), &st) == 0) {
            try {
                ConnectMariaDb(rootSettings());
                return;
            } catch (const std::exception&) {
            }
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("MariaDbServer: no connection:\n" + ReadWholeFile(dir_.file("error.log")));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs as root over the socket. Each statement goes through root->execute, so a failing one
// propagates and the constructor stops the server.
void MariaDbServer::createUser() {
    auto root = ConnectMariaDb(rootSettings());
    const std::string user = std::string("'") + kUser + "'";
    // The password holds a quote: the test user's settings must reach the server unaltered.
    const std::string password = "'Gs-test-pw''1'";
    root->execute(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4");
    // Creates one account for 'localhost' and one for '%', each granted everything on kDatabase.
    for (const char* host : {"'localhost'", "'%'"}) {
        root->execute("CREATE USER " + user + "@" + host + " IDENTIFIED BY " + password);
        root->execute(std::string("GRANT ALL ON ") + kDatabase + ".* TO " + user + "@" + host);
    }
}

}  // namespace gs::test
