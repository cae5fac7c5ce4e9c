/*
 * Asks the kernel for an ephemeral loopback port by binding a probe socket to port 0, reads the
 * chosen port back with getsockname, and closes the socket before returning it.
 */
#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace gs::test {

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    // Saved before close, which may overwrite errno, so the message names the bind or getsockname
    // failure.
    const int err = errno;
    ::close(fd);
    if (!ok) throw std::runtime_error(std::string("FreePort: ") + std::strerror(err));
    // The port comes back in network byte order.
    return ntohs(addr.sin_port);
}

}  // namespace gs::test
