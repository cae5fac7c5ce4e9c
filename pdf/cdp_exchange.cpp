#include "pdf/cdp_exchange.h"

#include "cdp/session.h"

namespace gs {

CdpExchange ExchangeCdp(CdpSession& session, const std::string& request, int id, int timeoutMs) {
    std::optional<TCdpWaitItem> item = session.AwaitCdpResponse(request, id, timeoutMs);
    if (!item) return {R"({"error":"timeout"})", {{"error", "timeout"}}};
    // The session files only responses it could read as objects, so parsed is the whole reply.
    return {std::move(item->response), std::move(item->parsed)};
}

}  // namespace gs
