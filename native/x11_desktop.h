#pragma once
// The desktop on X11: synthetic keys through the XTest extension, the browser's window found by
// its _NET_WM_PID, activation through the window manager (_NET_ACTIVE_WINDOW) and a raise.
// Each call opens the display named by DISPLAY and closes it again; without one it logs what it
// would have done and does nothing.

#include "native/desktop.h"

namespace gs {

class X11Desktop : public Desktop {
public:
    int sendKeys(const std::vector<KeyStep>& steps) override;
    DesktopWindow findTopLevelWindow(pid_t pid) override;
    void activateWindow(DesktopWindow window) override;
};

}  // namespace gs
