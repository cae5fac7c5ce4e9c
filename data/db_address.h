#pragma once
// Where the [database] HostName setting points: a host, a host and a port, or a Unix socket.

#include <string>
#include <string_view>

namespace gs {

struct DbAddress {
    std::string host;    // empty for a socket
    unsigned port = 0;   // 0: the client's default
    std::string socket;  // a path, when HostName is one
};

// "/run/mysqld/mysqld.sock" is a socket; "db.example:3307", "127.0.0.1:3307" and "[::1]:3307"
// carry a port; anything else is a host name as it stands. Throws std::runtime_error for a
// port that is not a number from 1 to 65535.
DbAddress ParseDbAddress(std::string_view hostName);

}  // namespace gs
