#pragma once
// A private X server (Xvfb) on a display number it picks itself; the destructor stops and reaps
// it. For tests of desktop keys and windows: pass display() as DISPLAY to what should use it.

#include <string>
#include <sys/types.h>

namespace gs::test {

class XvfbDisplay {
public:
    // Returns once the server accepts connections; throws when it cannot start.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"
    const std::string& display() const { return display_; }

private:
    void stop();
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace gs::test
