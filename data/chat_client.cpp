/*
 * ChatClient fixes the request template (URL, headers, CA file and time-outs) once, at
 * construction. Each ChatGPT1 call copies that template, adds the body and posts it. A 2xx answer
 * becomes tokens (its top-level members, the rewritten content and the flattened raw text) and a
 * log file named after the id token. Every failure is logged rather than thrown.
 */
#include "data/chat_client.h"

#include "base/log.h"
#include "base/settings.h"
#include "data/chat_answer.h"
#include "base/text.h"
#include "native/token_store.h"

#include <stdexcept>

namespace gs {

namespace {

constexpr long kConnectTimeoutMs = 30000;
// A service that never answers must not hold the window for ever, so "no limit" is not offered.
constexpr long kDefaultTimeoutMs = 300000;
constexpr std::size_t kMaxIdInFileName = 100;

std::string ChatUrl(std::string endpoint) {
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    return endpoint + "/v1/chat/completions";
}

// The answer's id names a file: whatever the service sends, it stays one name inside log_chatgpt/.
std::string FileNamePart(std::string_view id) {
    // At most 100 characters are kept, and any character outside letters, digits, '-', '_' and '.'
    // becomes '_', e.g. "a/b c" gives "a_b_c"; each byte of a multibyte character is replaced.
    std::string out;
    for (const char c : id.substr(0, kMaxIdInFileName)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out;
}

// A member name that would break the "name=value" line of the token store is not stored.
bool FitsTokenLine(std::string_view name) { return name.find_first_of("=\r\n") == std::string_view::npos; }

}  // namespace

// The key travels only in the Authorization header; a ChatTimeout of zero or less falls back to
// 300000 ms.
ChatClient::ChatClient(const Settings& settings, std::unique_ptr<HttpPoster> poster, TokenAccess tokens)
    : model_(settings.model), poster_(std::move(poster)), tokens_(std::move(tokens)) {
    request_.url = ChatUrl(settings.Endpoint);
    request_.headers = {"User-Agent: Gridscope", "Content-Type: application/json", "Accept: application/json",
                        "Authorization: Bearer " + settings.apiKey};
    request_.caFile = settings.CAFile;
    request_.timeoutMs = settings.ChatTimeout > 0 ? settings.ChatTimeout : kDefaultTimeoutMs;
    request_.connectTimeoutMs = kConnectTimeoutMs;
}

int ChatClient::ChatGPT1(const std::string& prompt) {
    LogLine("ChatGPT1:Start");
    const std::string logged = ChatPromptForLog(prompt);
    // A copy, so request_ never holds a body between calls.
    HttpPostRequest request = request_;
    try {
        LogLine("ChatGPT1:SQL1=" + logged);
        request.body = ChatRequestBody(model_, ChatPromptToSend(prompt));
        LogLine("ChatGPT1:1_2");
        LogLine("ChatGPT1:1_3");
    } catch (const std::exception& e) {
        LogLine("ChatGPT1:Error1 Res=");
        LogLine("ChatGPT1:Error1 " + std::string(e.what()) + " SQL=" + prompt);
        return 1;
    }
    std::string answer;
    try {
        HttpPostResult result = poster_->post(request);
        // A transport failure keeps whatever body arrived, so the Error0 log can show it.
        if (!result.error.empty()) {
            answer = std::move(result.body);
            throw std::runtime_error(result.error);
        }
        // On a non-2xx status the answer is still empty, so the log shows Res= with nothing after
        // it.
        if (result.status < 200 || result.status > 299)
            throw std::runtime_error(result.statusLine.empty() ? "HTTP status " + std::to_string(result.status)
                                                               : result.statusLine);
        answer = std::move(result.body);
        // Parse errors from StoreAnswer land in the same handler and still return 0; tokens
        // already written before the throw stay written.
        StoreAnswer(answer);
    } catch (const std::exception& e) {
        LogLine("ChatGPT1:Error0 Res=" + answer);
        LogLine("ChatGPT1:Error0 " + std::string(e.what()) + " SQL=" + logged);
    }
    return 0;
}

// Members first, then the fixed content and raw tokens, which overwrite any member of the same
// name. The file name comes from the id token, which the members loop sets when the answer has a
// top-level id.
void ChatClient::StoreAnswer(const std::string& answer) {
    for (const auto& [name, text] : ChatAnswerMembers(answer))
        if (FitsTokenLine(name)) SetTokenValue(tokens_(), "tok_ChatGPT_Response_" + name, text);
    SetTokenValue(tokens_(), "tok_ChatGPT_Response_content", ChatContentToStore(ChatAnswerContent(answer)));
    const std::string flat = ReplaceAll(answer, "\n", "\\n");
    SetTokenValue(tokens_(), "tok_ChatGPT_Response", flat);
    const std::string id = GetTokenValue(tokens_(), "tok_ChatGPT_Response_id");
    WriteChatLog("ChatGPT_" + FileNamePart(id), flat);
}

}  // namespace gs
