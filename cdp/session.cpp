/*
 * Owns one browser connection: adopt stores the socket, startReader hands it to a reader thread,
 * and close tears everything down in order: mark ended, stop the reader, close the socket, forget
 * the page state. Callers send through SendCdp or send. AwaitAll registers entries in pending_,
 * sends, and pumps host events until fileResponse, called by the dispatcher, fills each entry or
 * its deadline passes. fileResponse gives one-shot handlers registered with onResponse precedence
 * over waiters. Once disconnected_ is set by markEnded, every wait still on the stack returns at
 * its next check.
 */
#include "cdp/session.h"

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "browser/reader_thread.h"
#include "cdp/json_reader.h"

#include <cstdint>

namespace gs {

using nlohmann::json;

CdpSession::CdpSession(Host& host) : host_(host) {}

CdpSession::~CdpSession() { close(); }

void CdpSession::adopt(std::unique_ptr<WsConnection> socket, std::string url) {
    // Close comes first so any earlier reader and socket are stopped and the old page state is
    // cleared before the new socket is stored. disconnected_ is reset afterwards because close
    // sets it.
    close();
    socket_ = std::move(socket);
    wsUrl = std::move(url);
    installedContexts.clear();  // context ids start again in a new browser
    disconnected_ = false;
}

void CdpSession::startReader() {
    // Does nothing when a reader already runs or no socket was adopted.
    if (reader_ || !socket_) return;
    reader_ = std::make_unique<TCDPReaderThread>(*socket_, host_);
}

void CdpSession::stopReader() {
    // The reader holds a reference to *socket_, so it is joined here before close resets socket_.
    if (!reader_) return;
    reader_->terminate();
    socket_->shutdown();  // the blocked receive returns
    reader_->waitFor();
    reader_.reset();
}

void CdpSession::markEnded() {
    disconnected_ = true;
    ready_ = false;
}

void CdpSession::close() {
    // Marking ended first lets any wait still on the stack see disconnected_ and return once
    // control comes back to it.
    markEnded();
    stopReader();
    if (socket_) {
        // A failing close is logged and swallowed, since this runs from the destructor too.
        try {
            socket_->close();
        } catch (const std::exception& e) {
            LogLine(std::string("CDP close: ") + e.what());
        }
        socket_.reset();
    }
    StrGSession1.clear();
    pageTargetId.clear();
    mainFrameId.clear();
    mainContextId = ExecContextId = 0;
    responseHandlers_.clear();
}

void CdpSession::SendCdp(const std::string& request) { WS_Send(socket_.get(), request); }

int CdpSession::send(std::string_view method, const json& params, const std::string& sessionId) {
    const int id = NextCdpId();
    json request = {{"id", id}};
    if (!sessionId.empty()) request["sessionId"] = sessionId;
    request["method"] = method;
    request["params"] = params;
    // Compact output. The replace handler writes invalid UTF-8 in params as replacement characters
    // instead of throwing.
    SendCdp(request.dump(-1, ' ', false, json::error_handler_t::replace));
    return id;
}

int CdpSession::sendToPage(std::string_view method, const json& params) { return send(method, params, StrGSession1); }

std::optional<TCdpWaitItem> CdpSession::AwaitCdpResponse(const std::string& request, int id, int timeoutMs) {
    auto all = AwaitAll({Outgoing{request, id, timeoutMs}});
    return std::move(all.front());
}

std::vector<std::optional<TCdpWaitItem>> CdpSession::AwaitAll(const std::vector<Outgoing>& requests) {
    std::vector<std::optional<TCdpWaitItem>> out(requests.size());
    // A negative time-out means send only: the request is never registered, so its reply finds no
    // entry and is dropped.
    const auto awaited = [&](std::size_t i) { return requests[i].timeoutMs >= 0; };
    std::size_t sent = 0;
    try {
        for (; sent < requests.size(); ++sent) {
            if (awaited(sent)) pending_[requests[sent].id] = TCdpWaitItem{};  // registered before the request leaves
            SendCdp(requests[sent].request);
        }
    } catch (...) {
        // i <= sent also removes the entry registered just before the send that threw.
        for (std::size_t i = 0; i <= sent && i < requests.size(); ++i)
            if (awaited(i)) pending_.erase(requests[i].id);
        throw;
    }
    const std::uint32_t start = host_.tickCount();
    std::vector<bool> open(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) open[i] = awaited(i);
    for (;;) {
        const auto elapsed = static_cast<std::int32_t>(host_.tickCount() - start);
        int nextDeadline = -1;  // ms until the nearest time-out of a reply still awaited
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (!open[i]) continue;
            const auto it = pending_.find(requests[i].id);
            if (it != pending_.end() && it->second.done) {
                out[i] = std::move(it->second);
                pending_.erase(it);
                open[i] = false;
            } else if (elapsed >= requests[i].timeoutMs || disconnected_) {
                pending_.erase(requests[i].id);
                open[i] = false;
            } else {
                // With time-outs of 250 and 30000 and 100 ms elapsed, left values are 150 and
                // 29900, so the wait is bounded by 150.
                const int left = requests[i].timeoutMs - elapsed;
                if (nextDeadline < 0 || left < nextDeadline) nextDeadline = left;
            }
        }
        // The loop ends when nothing is open. A batch with nothing awaited therefore returns at
        // once with every entry nullopt.
        if (nextDeadline < 0) break;
        host_.waitForEvents(nextDeadline);
    }
    return out;
}

std::string CdpSession::WaitCdpResponse(const std::string& request, int id, int timeoutMs) {
    auto item = AwaitCdpResponse(request, id, timeoutMs);
    return item ? std::move(item->response) : std::string(R"({"error":"timeout"})");
}

void CdpSession::onResponse(int id, std::function<void(const json&)> handler) {
    responseHandlers_[id] = std::move(handler);
}

void CdpSession::fileResponse(json root, std::string message) {
    const auto idIt = root.find("id");
    if (idIt == root.end()) return;
    std::optional<long long> id;
    if (idIt->is_number_integer()) id = idIt->get<long long>();
    else if (idIt->is_string()) id = ParseDecimal(idIt->get<std::string>());
    if (!id || *id < 0 || *id > INT32_MAX) return;
    const int key = static_cast<int>(*id);
    if (const auto h = responseHandlers_.find(key); h != responseHandlers_.end()) {
        // The handler is moved out and erased before it runs, so it may register a new handler for
        // the same id or start waits without touching a dead entry.
        auto handler = std::move(h->second);
        responseHandlers_.erase(h);
        handler(root);
        return;
    }
    // Without a handler, the response goes to a waiter. If nobody waits, it is dropped.
    auto it = pending_.find(key);
    if (it == pending_.end()) return;
    it->second.done = true;
    it->second.response = std::move(message);
    it->second.parsed = std::move(root);
    LogLine("HandleCDPResponse matched id=" + std::to_string(*id));
}

void CdpSession::connectionEnded() {
    markEnded();
    // The listener runs after the state is marked ended, so inside it ready() is already false.
    if (listeners.onConnectionEnded) listeners.onConnectionEnded();
}

}  // namespace gs
