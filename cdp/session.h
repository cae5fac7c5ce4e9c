#pragma once
// CdpSession: the one connection to the browser and everything that belongs to it — the socket,
// the reader thread, the table of awaited responses, the request ids, and the state of the
// attached page (its session id, main frame, execution contexts).
//
// Main thread only, except nextCdpId(), which any thread may call. The layers above never see
// the socket: they send through the session and wait through it, and they learn about loads,
// bridge calls and context changes from the listeners they register.
//
// Danger: every wait pumps the window's messages, so listeners run inside waits and may start
// waits of their own. Evaluations hold back the runner's own events while they wait
// (see defer()), as a blocking read would.

#include "base/ws_connection.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

class Host;
class TCDPReaderThread;

struct TCdpWaitItem {
    bool done = false;
    std::string response;
    nlohmann::json parsed;  // the response as the dispatcher parsed it, so waiters need not parse again
};

struct TPageSnapshot {
    std::string Url, Title, Html, Text;
};

class CdpSession {
public:
    // What the layers above want to hear about. Each may be empty.
    struct Listeners {
        // Page.loadEventFired (or the lifecycle event "load") of the attached page.
        std::function<void()> onLoadEvent;
        // A nativeHost binding call with a request payload of the bridge.
        std::function<void(const std::string& sessionId, const std::string& payload)> onBindingCalled;
        // A nativeHost binding call relayed as a parsed event (step signals).
        std::function<void(const std::string& payload)> onNativeHostSignal;
        // A new default context of the main frame was adopted.
        std::function<void(const std::string& sessionId, int contextId)> onMainContextCreated;
        // Every other event, parsed (dialogs, targets, downloads...).
        std::function<void(const std::string& method, const nlohmann::json& message)> onEvent;
        // The browser closed the connection or the reader failed: no reply can come any more.
        std::function<void()> onConnectionEnded;
    };

    explicit CdpSession(Host& host);
    // Stops the reader, then closes the socket.
    ~CdpSession();
    CdpSession(const CdpSession&) = delete;
    CdpSession& operator=(const CdpSession&) = delete;

    Host& host() { return host_; }
    Listeners listeners;

    // ---- Request ids. Four independent counters, first ids 101, 1001, 2001, 3001.
    int NextCdpId() { return cdpRequestId_.fetch_add(1) + 1; }  // any thread
    int NextSetupId() { return ++setupRequestId_; }
    int NextCloseId() { return ++closeRequestId_; }
    int NextEvalId() { return ++evalRequestId_; }

    // ---- Connection.
    // Takes the connection that set-up opened; the session is not ready until markReady().
    void adopt(std::unique_ptr<WsConnection> socket, std::string wsUrl);
    bool connected() const { return socket_ != nullptr; }
    // The socket for set-up, which reads it directly before the reader starts. Null when none.
    WsConnection* socket() { return socket_.get(); }
    // Starts the reader thread: from now on it is the only receiver.
    void startReader();
    void markReady() { ready_ = everReady_ = true; }
    // A session was up once and has ended since (the browser went away or the program closed it).
    bool lost() const { return everReady_ && !ready(); }
    // Ends every wait at once, stops the reader, closes the socket, forgets the page. A later
    // set-up may adopt a new connection. Idempotent.
    void close();
    // Marks the connection ended (no reply can come any more) without closing it: every wait
    // in progress returns at once.
    void markEnded();

    // Sends one request without waiting. Throws "WinHttpWebSocketSend failed" without a connection.
    void SendCdp(const std::string& request);
    // Builds {"id":N[,"sessionId":...],"method":...,"params":...} with the JSON writer, sends it
    // and answers its id. An empty sessionId leaves the member out.
    int send(std::string_view method, const nlohmann::json& params = nlohmann::json::object(),
             const std::string& sessionId = {});
    // The same in the page session StrGSession1.
    int sendToPage(std::string_view method, const nlohmann::json& params = nlohmann::json::object());

    // ---- Waits (main thread). Registration happens before the request leaves.
    // The whole entry (text and parsed form), or nullopt after timeoutMs or once the connection is gone.
    std::optional<TCdpWaitItem> AwaitCdpResponse(const std::string& request, int id, int timeoutMs);
    // The response text, or {"error":"timeout"}.
    std::string WaitCdpResponse(const std::string& request, int id, int timeoutMs);
    // One request of a batch with a time-out of its own; timeoutMs < 0 sends it without waiting
    // (its reply is dropped).
    struct Outgoing {
        std::string request;
        int id = 0;
        int timeoutMs = -1;
    };
    // Sends several requests back to back and waits for all their replies together: the wait ends
    // when every awaited reply came or its time-out passed. Entry i belongs to requests[i] (nullopt
    // when not awaited or late).
    std::vector<std::optional<TCdpWaitItem>> AwaitAll(const std::vector<Outgoing>& requests);
    // Calls handler with the parsed response to id when it arrives (once), instead of filing it
    // for a waiter. A second registration for the same id replaces the first.
    void onResponse(int id, std::function<void(const nlohmann::json& response)> handler);
    void dropResponseHandler(int id) { responseHandlers_.erase(id); }
    // Requests still registered for a waiter (none once every wait has returned).
    std::size_t pendingCount() const { return pending_.size(); }

    // ---- Incoming messages (main thread).
    // WM_CDPMSG: wparam 0 carries one message, 1 says the reader failed, kCdpConnectionEnded that
    // the browser closed the connection.
    void HandleCdpWindowMessage(int wparam, std::string text);
    void ProcessCDPMessage(std::string text);

    // ---- Evaluation in the page.
    // Runtime.evaluate in sessionId. With waitForOwnReply the typed result of this very request
    // (failure when the connection is gone or no reply comes within 30 s); without it, returns as
    // soon as the reply came or after a short grace. Throws "JS exception: " + reply when the reply
    // reports a script exception.
    std::string EvaluateInPage(const std::string& sessionId, const std::string& expression, bool waitForOwnReply);
    // Evaluation in the context of the latest bridge call, without waiting. Never throws.
    void ExecJS(const std::string& expression);
    // Address, title, whole HTML and visible text of the page. Never throws.
    TPageSnapshot CaptureCurrentPageSnapshot();

    // ---- The same in pieces, for callers that send several evaluations in one batch.
    // Time-outs: the reply of a script that is not waited for (it may leave a promise pending),
    // and a reply the caller needs (a snapshot's reply carries a whole page).
    static constexpr int kNoWaitGraceMs = 250;
    static constexpr int kOwnReplyLimitMs = 30000;
    // EvaluateInPage's request with its id (the next evaluation id).
    Outgoing EvaluateRequest(const std::string& sessionId, const std::string& expression, int timeoutMs);
    // EvaluateInPage's outcome of a reply: the typed result, "" for nullopt when the caller need not
    // wait (mustAnswer false), a failure when it must; "JS exception: " + reply when it reports one.
    std::string EvaluationOutcome(std::optional<TCdpWaitItem>& reply, bool mustAnswer) const;
    // ExecJS's request, logged as ExecJS logs it; nullopt without a page session.
    std::optional<std::string> ExecJSRequest(const std::string& expression);
    // The four snapshot evaluations in the page session, and the snapshot made of their replies
    // (logs "CaptureCurrentPageSnapshot Error: " and keeps what came before a failing reply).
    std::vector<Outgoing> SnapshotRequests();
    TPageSnapshot SnapshotFrom(std::vector<std::optional<TCdpWaitItem>>& replies, std::size_t first) const;
    // AwaitAll(requests) with the runner's events held back, as every evaluation does.
    std::vector<std::optional<TCdpWaitItem>> AwaitEvaluations(const std::vector<Outgoing>& requests);

    // ---- Holding back the runner's events while an evaluation waits.
    // True when the message was held back (an evaluation waits and it is one of the runner's).
    bool defer(int message, int wparam, std::string& text);
    // Posts again, in order, what was held back.
    void FlushDeferred();

    // ---- State of the attached page.
    bool ready() const { return ready_ && !disconnected_; }
    bool disconnected() const { return disconnected_; }
    std::string wsUrl;
    std::string StrGSession1;    // session id of the attached page
    std::string pageTargetId;    // g_pageTargetId
    std::string mainFrameId;     // g_mainFrameId
    std::string mainFrameUrl;    // address of the main frame's latest navigation
    int mainContextId = 0;       // g_mainContextId: default context of the main frame, 0 = none
    int ExecContextId = 0;       // g_ExecContextId: context of the latest bridge call, 0 = none
    // Contexts the bridge was evaluated into. Only grows: a context id is never reused in a run.
    std::set<int> installedContexts;

private:
    friend struct EvalScope;
    void fileResponse(nlohmann::json root, std::string message);
    void dispatchEvent(const nlohmann::json& root);
    void bindingPath(const std::string& text);
    void loadPath(const std::string& text, bool lifecycle);
    void onFrameNavigated(const nlohmann::json& params);
    void onContextCreated(const nlohmann::json& params);
    void onContextDestroyed(const nlohmann::json& params);
    void onRelayedBinding(const nlohmann::json& params);
    void connectionEnded();
    void stopReader();

    Host& host_;
    std::unique_ptr<WsConnection> socket_;
    std::unique_ptr<TCDPReaderThread> reader_;
    std::map<int, TCdpWaitItem> pending_;
    std::map<int, std::function<void(const nlohmann::json&)>> responseHandlers_;
    std::atomic<int> cdpRequestId_{100};
    int setupRequestId_ = 1000, closeRequestId_ = 2000, evalRequestId_ = 3000;
    bool ready_ = false;
    bool everReady_ = false;
    bool disconnected_ = false;
    int evalDepth_ = 0;
    struct Deferred {
        int message, wparam;
        std::string text;
    };
    std::vector<Deferred> deferred_;
};

}  // namespace gs
