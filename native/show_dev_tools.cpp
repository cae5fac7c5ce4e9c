/*
 * Brings the browser process's window to the front and presses then releases F12 in it, logging
 * each step; a zero pid or a window that cannot be found ends it early.
 */
#include "native/show_dev_tools.h"

#include "base/log.h"
#include "native/desktop.h"

#include <exception>
#include <string>

namespace gs {

void ShowDevTools(Desktop& desktop, pid_t browserPid) {
    try {
        LogLine("ShowDevTools(F12)");
        if (browserPid == 0) return;
        const DesktopWindow hChromeWnd = desktop.findTopLevelWindow(browserPid);
        if (hChromeWnd == 0) {
            LogLine("ShowDevTools - hChromeWnd is invalid");
            return;
        }
        desktop.activateWindow(hChromeWnd);
        // The count of accepted key steps is logged, so the log shows whether both halves went in.
        const int sent = desktop.sendKeys({{DesktopKey::F12, true}, {DesktopKey::F12, false}});
        LogLine("ShowDevTools - SendInput sent=" + std::to_string(sent));
    } catch (const std::exception& e) {
        LogLine(std::string("ShowDevTools EX: ") + e.what());
    }
}

}  // namespace gs
