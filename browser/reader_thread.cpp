#include "browser/reader_thread.h"

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "base/ws_connection.h"

#include <cstdint>
#include <cstdio>

namespace gs {

namespace {

// The window has no handle here; the Host's address is a stable identity for the log.
std::string WindowId(const Host& window) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&window)));
    return text;
}

}  // namespace

TCDPReaderThread::TCDPReaderThread(WsConnection& socket, Host& window)
    : socket_(socket), window_(window), thread_([this] { execute(); }) {
    LogLine("TCDPReaderThread ctor: hwnd=" + WindowId(window));
}

TCDPReaderThread::~TCDPReaderThread() {
    terminate();
    waitFor();
}

void TCDPReaderThread::waitFor() {
    if (thread_.joinable()) thread_.join();
}

void TCDPReaderThread::execute() {
    LogLine("TCDPReaderThread Execute: start");
    while (!terminated_) {
        try {
            std::string message = socket_.recv();
            LogLine("TCDPReaderThread WS_Recv returned, len=" + std::to_string(Utf16Length(message)));
            if (message.empty()) {
                LogLine("TCDPReaderThread: empty msg \u2192 break");
                // Not a failure, but waits for answers must learn that none can come any more
                // (unless the program itself is closing the connection).
                if (!terminated_) window_.postMessage(WM_CDPMSG, kCdpConnectionEnded);
                break;
            }
            window_.postMessage(WM_CDPMSG, 0, std::move(message));
            LogLine("TCDPReaderThread: PostMessage(WM_CDPMSG)");
        } catch (...) {
            LogLine("TCDPReaderThread: exception \u2192 notify error");
            window_.postMessage(WM_CDPMSG, 1);
            break;
        }
    }
    LogLine("TCDPReaderThread Execute: end");
}

}  // namespace gs
