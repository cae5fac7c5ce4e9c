/*
 * Takes a non-blocking exclusive flock on gridscope.lock in the folder and holds it through fd_
 * for the object's lifetime. On failure fd_ stays unset, error_ holds a message, and
 * heldElsewhere_ is set only when another holder already has the lock.
 */
#include "base/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gs {

InstanceLock::InstanceLock(const std::string& folder) {
    const std::string path = folder + "gridscope.lock";
    // CLOEXEC: the browser and programs started later must not inherit, and so keep, the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may change it.
        const int e = errno;
        ::close(fd);
        heldElsewhere_ = e == EWOULDBLOCK;
        error_ = e == EWOULDBLOCK ? "another Gridscope is already running on " + folder + " (" + path + " is locked)"
                                  : "cannot lock " + path + ": " + std::strerror(e);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace gs
