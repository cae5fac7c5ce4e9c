/*
 * Keeps a global table of awaited responses keyed by request id. A waiter registers an empty
 * entry, sends its request, and pumps host events until HandleCDPResponse, run by the dispatcher
 * during that pumping, marks the entry done and stores the raw text and the parsed root. A
 * response whose id has no entry is dropped. The waiter removes its own entry on success,
 * time-out, disconnection or a send that throws, so the table holds only ids that are still
 * awaited.
 */
#include "cdp/pending_responses.h"

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/cdp_state.h"
#include "cdp/json_reader.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace gs {

std::map<int, TCdpWaitItem> g_pendingResponses;

std::optional<TCdpWaitItem> AwaitCdpResponse(Host& host, const std::string& request, int id, int timeoutMs) {
    g_pendingResponses[id] = TCdpWaitItem{};  // registered before the request leaves
    try {
        SendCdp(request);
    } catch (...) {
        g_pendingResponses.erase(id);
        throw;
    }
    const std::uint32_t start = host.tickCount();
    for (;;) {
        auto it = g_pendingResponses.find(id);
        if (it != g_pendingResponses.end() && it->second.done) {
            TCdpWaitItem item = std::move(it->second);
            g_pendingResponses.erase(it);
            return item;
        }
        // The subtraction is done on unsigned ticks and then cast to signed, so a wrapping tick
        // counter still gives the right elapsed time: start 0xFFFFFF00 and now 0x00000100 give
        // 512.
        const auto elapsed = static_cast<std::int32_t>(host.tickCount() - start);
        if (elapsed >= timeoutMs || g_cdpDisconnected) {
            g_pendingResponses.erase(id);
            return std::nullopt;
        }
        // Handlers run while this pumps, and they may start nested waits with entries of their
        // own. The remaining budget shrinks on every pass.
        host.waitForEvents(timeoutMs - elapsed);
    }
}

std::string WaitCdpResponse(Host& host, const std::string& request, int id, int timeoutMs) {
    auto item = AwaitCdpResponse(host, request, id, timeoutMs);
    return item ? std::move(item->response) : std::string(R"({"error":"timeout"})");
}

void HandleCDPResponse(const std::string& message) {
    auto root = ParseCdpJson(message);
    if (root.is_discarded() || !root.is_object()) return;
    HandleCDPResponse(std::move(root), message);
}

void HandleCDPResponse(nlohmann::json root, std::string message) {
    const auto idIt = root.find("id");
    if (idIt == root.end()) return;
    std::optional<long long> id;
    // The id may come as an integer or as a decimal string. Any other form, a negative value or
    // one above INT32_MAX is ignored, since the table's keys are int.
    if (idIt->is_number_integer()) id = idIt->get<long long>();
    else if (idIt->is_string()) id = ParseDecimal(idIt->get<std::string>());
    if (!id || *id < 0 || *id > INT32_MAX) return;
    auto it = g_pendingResponses.find(static_cast<int>(*id));
    if (it == g_pendingResponses.end()) return;
    it->second.done = true;
    it->second.response = std::move(message);
    it->second.parsed = std::move(root);
    LogLine("HandleCDPResponse matched id=" + std::to_string(*id));
}

}  // namespace gs
