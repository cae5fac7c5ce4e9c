/*
 * Finds the browser's PDF viewer frame among the listed targets and attaches to it, each time with
 * a fresh CDP round trip. FindPdfViewerTargetId sends Target.getTargets and lets
 * FirstPdfViewerTarget pick a frame other than skipTargetId. AttachPdfViewerTarget attaches to
 * that id with a flat session. WaitForPdfViewerTarget repeats the search, pausing between tries
 * while the window's events keep being handled. A reply without the expected shape yields the
 * empty text or false rather than an exception.
 */
#include "pdf/pdf_viewer_target.h"

#include "base/host.h"
#include "base/json_text.h"
#include "base/log.h"
#include "base/run_context.h"
#include "cdp/session.h"
#include "pdf/cdp_exchange.h"
#include "pdf/pdf_replies.h"

#include <cstdint>

namespace gs {
namespace {

int ElapsedMs(const Host& host, std::uint32_t start) {
    // Subtracting as unsigned and then casting to signed keeps the difference right across the
    // tick counter's wrap: start 0xFFFFFF00 and now 0x00000100 give 0x200, so 512 ms.
    return static_cast<std::int32_t>(host.tickCount() - start);
}

// Events keep being handled during the pause: waitForEvents returns early when one arrives.
void PauseHandlingEvents(Host& host, int ms) {
    const std::uint32_t start = host.tickCount();
    // Each wait asks only for what is left of ms, so an early return for an event shortens the
    // next wait; with ms 300 and 120 already passed, it waits at most 180.
    for (int passed = 0; passed < ms; passed = ElapsedMs(host, start)) host.waitForEvents(ms - passed);
    host.processMessages();
}

}  // namespace

std::string FindPdfViewerTargetId(RunContext& ctx, const std::string& skipTargetId) {
    const int id = ctx.session.NextCdpId();
    const std::string request = "{\"id\":" + std::to_string(id) + R"(,"method":"Target.getTargets"})";
    LogLine("FindPdfViewerTargetId req = " + request);
    const CdpExchange response = ExchangeCdp(ctx.session, request, id, kPdfRequestTimeoutMs);
    LogLine("FindPdfViewerTargetId res = " + response.text);

    const nlohmann::json& root = response.json;
    if (!root.is_object() || !root.contains("result") || !root["result"].is_object()) return {};
    const nlohmann::json& result = root["result"];
    if (!result.contains("targetInfos") || !result["targetInfos"].is_array()) return {};
    if (auto hit = FirstPdfViewerTarget(result["targetInfos"], skipTargetId)) {
        LogLine("FindPdfViewerTargetId hit = " + hit->targetId + " url=" + hit->url);
        return hit->targetId;
    }
    LogLine("FindPdfViewerTargetId: not found");
    return {};
}

std::string AttachPdfViewerTarget(RunContext& ctx, const std::string& skipTargetId) {
    const std::string targetId = FindPdfViewerTargetId(ctx, skipTargetId);
    if (targetId.empty()) {
        LogLine("AttachPdfViewerTarget: targetId not found");
        return {};
    }
    const int id = ctx.session.NextCdpId();
    const std::string request = "{\"id\":" + std::to_string(id) +
                                R"(,"method":"Target.attachToTarget","params":{"targetId":)" + JsonQuote(targetId) +
                                R"(,"flatten":true}})";
    LogLine("AttachPdfViewerTarget req = " + request);
    const CdpExchange response = ExchangeCdp(ctx.session, request, id, kPdfRequestTimeoutMs);
    LogLine("AttachPdfViewerTarget res = " + response.text);

    const nlohmann::json& root = response.json;
    if (!root.is_object() || !root.contains("result") || !root["result"].is_object()) return {};
    const nlohmann::json& result = root["result"];
    if (!result.contains("sessionId")) return {};
    const nlohmann::json& sid = result["sessionId"];
    // A session id that is not a JSON string is kept as its JSON text instead of being rejected.
    const std::string sessionId = sid.is_string() ? sid.get<std::string>() : sid.dump();
    LogLine("AttachPdfViewerTarget sid = " + sessionId);
    return sessionId;
}

bool WaitForPdfViewerTarget(RunContext& ctx, int limitMs, const std::string& skipTargetId) {
    const std::uint32_t start = ctx.host.tickCount();
    while (ElapsedMs(ctx.host, start) < limitMs) {
        const std::string targetId = FindPdfViewerTargetId(ctx, skipTargetId);
        if (!targetId.empty()) {
            LogLine("WaitForPdfViewerTarget hit = " + targetId);
            return true;
        }
        // The pause keeps Target.getTargets from being sent back to back: one search about every
        // kPdfViewerPollMs, plus the search's own time.
        PauseHandlingEvents(ctx.host, kPdfViewerPollMs);
    }
    LogLine("WaitForPdfViewerTarget timeout");
    return false;
}

}  // namespace gs
