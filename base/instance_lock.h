#pragma once
// One program per program folder. Two programs on the same folder would share the browser
// profile, attach to the same browser and write every log and data line twice.

#include <string>

namespace gs {

class InstanceLock {
public:
    // Takes an exclusive lock on folder + "gridscope.lock" (created when missing) without
    // waiting. The kernel releases it when the process ends, however it ends.
    explicit InstanceLock(const std::string& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Another process holds it (as opposed to a folder where the lock file cannot be made).
    bool heldElsewhere() const { return heldElsewhere_; }
    // Why the lock is not held: another program holds it, or the file could not be opened.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
    std::string error_;
};

}  // namespace gs
