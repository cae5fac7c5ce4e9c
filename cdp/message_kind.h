#pragma once
// What a message from the browser is, told from its text without parsing it: the dispatcher
// routes by it, and a waiting evaluation uses it to hold the runner's events back.

#include <string_view>

namespace gs {

enum class CdpMessageKind { Response, BindingCalled, LoadEvent, LifecycleEvent, Console, Other };

// Chromium writes the id first in every response and never in an event, so a response is known by
// its first bytes, whatever its result holds (a page's value may contain any event's text).
inline bool IsCdpResponse(std::string_view text) { return text.starts_with(R"({"id":)"); }

inline CdpMessageKind ClassifyCdpMessage(std::string_view text) {
    if (IsCdpResponse(text)) return CdpMessageKind::Response;
    const auto has = [text](std::string_view method) { return text.find(method) != std::string_view::npos; };
    if (has(R"("method":"Runtime.bindingCalled")")) return CdpMessageKind::BindingCalled;
    if (has(R"("method":"Page.loadEventFired")")) return CdpMessageKind::LoadEvent;
    if (has(R"("method":"Page.lifecycleEvent")")) return CdpMessageKind::LifecycleEvent;
    if (has(R"("method":"Runtime.consoleAPICalled")") || has(R"("method":"Log.entryAdded")"))
        return CdpMessageKind::Console;
    return CdpMessageKind::Other;
}

}  // namespace gs
