#pragma once
// Process-wide state of the one CDP session. Touched on the main thread only, except
// NextCdpId, which any thread may call.

#include "base/ws_connection.h"

#include <atomic>
#include <memory>
#include <string>

namespace gs {

extern std::unique_ptr<WsConnection> CdpSocket;  // the connection to the browser, empty until set-up
extern std::string g_wsUrl;                       // the browser's DevTools WebSocket URL
extern std::string StrGSession1;                  // session id of the attached page
extern std::string g_pageTargetId;                // target id of the attached page
extern std::string g_mainFrameId;                 // frame id of the page's main frame
extern std::string g_mainFrameUrl;                // address of the main frame's latest navigation
extern int g_mainContextId;                       // default context of the main frame, 0 = none
extern int g_ExecContextId;                       // context of the latest bridge call, 0 = none
extern int g_pdfRequestId, g_pngRequestId;        // pending captures, 0 = none
extern std::string g_pdfPath, g_pngPath;
extern int g_setupRequestId, g_closeRequestId, g_evalRequestId;  // plain id counters
extern std::atomic<int> g_cdpRequestId;                          // counter behind NextCdpId
// Set when the reader thread saw the connection end: no response can come any more.
extern bool g_cdpDisconnected;

int NextCdpId();
inline int NextSetupId() { return ++g_setupRequestId; }
inline int NextCloseId() { return ++g_closeRequestId; }
inline int NextEvalId() { return ++g_evalRequestId; }

// Sends one request without waiting. Throws "WinHttpWebSocketSend failed" when there is no connection.
void SendCdp(const std::string& request);

// Back to the state of a fresh process (tests).
void ResetCdpState();

}  // namespace gs
