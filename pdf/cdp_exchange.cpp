#include "pdf/cdp_exchange.h"

#include "cdp/session.h"

namespace gs {

CdpExchange ExchangeCdp(CdpSession& session, const std::string& request, int id, int timeoutMs) {
    std::optional<TCdpWaitItem> item = session.AwaitCdpResponse(request, id, timeoutMs);
    if (!item) return {R"({"error":"timeout"})", nlohmann::json::parse(R"({"error":"timeout"})")};
    CdpExchange out{std::move(item->response), std::move(item->parsed)};
    if (!out.json.is_object()) out.json = nlohmann::json::parse(out.text, nullptr, false);
    return out;
}

}  // namespace gs
