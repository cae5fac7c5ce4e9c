#pragma once
// Key strokes on the desktop and the browser's top-level window. X11 implements it
// (x11_desktop.h); without a display every operation logs what it would have done and does
// nothing. Main thread only.

#include <string>
#include <sys/types.h>
#include <vector>

namespace gs {

enum class DesktopKey { Shift, U, KeypadDecimal, BackSpace, F12 };

struct KeyStep {
    DesktopKey key;
    bool down;
    int pauseAfterMs = 0;  // blocks the caller, as the stroke's own timing demands
};

// Window id of the window system; 0 is no window.
using DesktopWindow = unsigned long;

class Desktop {
public:
    virtual ~Desktop() = default;
    // Sends the steps in order to whatever has the keyboard focus. Answers how many key events
    // were sent: 0 without a display.
    virtual int sendKeys(const std::vector<KeyStep>& steps) = 0;
    // The first visible top-level window without an owner that belongs to the process; 0 when none.
    virtual DesktopWindow findTopLevelWindow(pid_t pid) = 0;
    // Asks the window manager to activate the window, raises it and gives it the keyboard focus.
    virtual void activateWindow(DesktopWindow window) = 0;
};

const char* DesktopKeyName(DesktopKey key);
// "Shift down, U down, U up, Shift up": what a log line says about a stroke.
std::string DescribeKeySteps(const std::vector<KeyStep>& steps);

}  // namespace gs
