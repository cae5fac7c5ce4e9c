#pragma once
// A private MariaDB server (Debian's mariadbd) for the tests of one binary: a fresh data folder
// in a temporary directory, its own socket there, a free port on 127.0.0.1, a database and a
// user with a password. Stopped, and its folder removed, when the object goes away; a test
// binary that dies takes the server with it.
//
//   MariaDbServer server;                        // a few seconds
//   Settings s = server.settings();              // HostName 127.0.0.1:port, the test user
//   auto db = ConnectMariaDb(server.rootSettings());

#include "base/settings.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <sys/types.h>

namespace gs::test {

class MariaDbServer {
public:
    static constexpr const char* kDatabase = "gstest";
    static constexpr const char* kUser = "gsuser";
    static constexpr const char* kPassword = "Gs-test-pw'1";

    // Throws std::runtime_error with the server's error log when it cannot be started.
    MariaDbServer();
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    int port() const { return port_; }
    std::string socketPath() const { return dir_.file("mysqld.sock"); }
    // [database] settings of the test user over TCP.
    Settings settings() const;
    // The administrator over the socket (no password), for set-up and checks.
    Settings rootSettings() const;

private:
    void waitUntilReady();
    void createUser();
    void stop();

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace gs::test
