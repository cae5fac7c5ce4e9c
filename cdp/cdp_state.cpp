/*
 * Defines the process-wide CDP session globals and the helpers that number and send requests. Each
 * counter starts in its own range: 100 for the atomic one, and 1000, 2000 and 3000 for the plain
 * ones. ResetCdpState restores exactly these starting values along with empty ids and paths.
 */
#include "cdp/cdp_state.h"

namespace gs {

std::unique_ptr<WsConnection> CdpSocket;
std::string g_wsUrl;
std::string StrGSession1;
std::string g_pageTargetId;
std::string g_mainFrameId;
std::string g_mainFrameUrl;
int g_mainContextId = 0;
int g_ExecContextId = 0;
int g_pdfRequestId = 0, g_pngRequestId = 0;
std::string g_pdfPath, g_pngPath;
int g_setupRequestId = 1000, g_closeRequestId = 2000, g_evalRequestId = 3000;
std::atomic<int> g_cdpRequestId{100};
bool g_cdpDisconnected = false;

// fetch_add returns the old value, so the first call after a reset yields 101. Concurrent callers
// each get a distinct id.
int NextCdpId() { return g_cdpRequestId.fetch_add(1) + 1; }

void SendCdp(const std::string& request) { WS_Send(CdpSocket.get(), request); }

void ResetCdpState() {
    CdpSocket.reset();
    g_wsUrl.clear();
    StrGSession1.clear();
    g_pageTargetId.clear();
    g_mainFrameId.clear();
    g_mainFrameUrl.clear();
    g_mainContextId = g_ExecContextId = 0;
    g_pdfRequestId = g_pngRequestId = 0;
    g_pdfPath.clear();
    g_pngPath.clear();
    g_setupRequestId = 1000;
    g_closeRequestId = 2000;
    g_evalRequestId = 3000;
    g_cdpRequestId = 100;
    g_cdpDisconnected = false;
}

}  // namespace gs
