#pragma once
// One request and its response, for the PDF commands, which log both and then read the response.

#include <nlohmann/json.hpp>

#include <string>

namespace gs {

class CdpSession;

struct CdpExchange {
    std::string text;     // the whole response, or {"error":"timeout"} when none came in time
    nlohmann::json json;  // the response parsed; discarded when it is not JSON
};

CdpExchange ExchangeCdp(CdpSession& session, const std::string& request, int id, int timeoutMs);

}  // namespace gs
