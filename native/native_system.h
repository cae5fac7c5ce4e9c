#pragma once
// The outside world of the native commands: the desktop, HTTP downloads and program starts.
// SystemNative (system_native.h) is the real one; without one the commands log that they are
// not available.

#include <string>

namespace gs {

class Desktop;
class Host;
struct Folders;

struct ProgramStart {
    bool started = false;
    std::string error;  // the system's message when not started
};

class NativeSystem {
public:
    virtual ~NativeSystem() = default;
    virtual Desktop& desktop() = 0;
    // Logs every outcome; returns once the transfer ended, keeping the window's events handled meanwhile.
    virtual void downloadFile(Host& host, const Folders& folders, const std::string& url, const std::string& path) = 0;
    virtual ProgramStart runProgram(const std::string& program, const std::string& args, const Folders& folders) = 0;
};

}  // namespace gs
