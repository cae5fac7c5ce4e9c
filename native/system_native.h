#pragma once
// The real outside world of the native commands: X11, curl and posix_spawn.

#include "native/native_system.h"
#include "native/x11_desktop.h"

namespace gs {

class SystemNative : public NativeSystem {
public:
    Desktop& desktop() override { return desktop_; }
    void downloadFile(Host& host, const Folders& folders, const std::string& url, const std::string& path) override;
    ProgramStart runProgram(const std::string& program, const std::string& args, const Folders& folders) override;

private:
    X11Desktop desktop_;
};

}  // namespace gs
