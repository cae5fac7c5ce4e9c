#include "native/close_browser.h"

#include "app/form.h"
#include "base/log.h"
#include "browser/reader_thread.h"
#include "cdp/cdp_state.h"

#include <stdexcept>

namespace gs {

void CloseBrowserAndExit(Form& form) {
    LogLine("Quit");
    LogLine("CloseBrowserAndExit - begin");
    try {
        if (CdpSocket) {
            const std::string request = "{\"id\":" + std::to_string(NextCloseId()) +
                                        R"(,"method":"Target.closeTarget","params":{"targetId":")" + g_pageTargetId +
                                        "\"}}";
            LogLine("CloseBrowserAndExit - send: " + request);
            WS_Send(CdpSocket.get(), request);
        }
        StopCdpReader();
        if (CdpSocket) CdpSocket->close();
        LogLine("CloseBrowserAndExit - WS closed");
    } catch (const std::exception& e) {
        LogLine(std::string("CloseBrowserAndExit EX: ") + (*e.what() ? e.what() : "unknown"));
    }
    form.host.postMessage(WM_CLOSE);
}

bool SendBrowserClose() {
    if (StrGSession1.empty()) return false;
    try {
        SendCdp(R"({"id":999001,"method":"Browser.close"})");
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace gs
