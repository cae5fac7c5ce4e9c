#include "browser/reader_thread.h"

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "base/ws_connection.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace gs {

namespace {

std::unique_ptr<TCDPReaderThread> g_cdpReader;  // main thread only
WsConnection* g_cdpReaderSocket = nullptr;

// The window has no handle here; the Host's address is a stable identity for the log.
std::string WindowId(const Host& window) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&window)));
    return text;
}

}  // namespace

TCDPReaderThread::TCDPReaderThread(WsConnection& socket, Host& window)
    : socket_(socket), window_(window), thread_([this] { execute(); }) {}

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

void StartCdpReader(WsConnection& socket, Host& window) {
    if (g_cdpReader) return;
    g_cdpReader = std::make_unique<TCDPReaderThread>(socket, window);
    g_cdpReaderSocket = &socket;
    LogLine("TCDPReaderThread ctor: hwnd=" + WindowId(window));
}

void StopCdpReader() {
    if (!g_cdpReader) return;
    g_cdpReader->terminate();
    g_cdpReaderSocket->shutdown();
    g_cdpReader->waitFor();
    g_cdpReader.reset();
    g_cdpReaderSocket = nullptr;
}

}  // namespace gs
