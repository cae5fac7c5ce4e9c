#pragma once
// ChatGPT1: one prompt to the chat-completion service, blocking until the answer or the
// time-out; the answer and its top-level members become tokens and the raw answer a file in
// log_chatgpt/. The key is sent, never logged.

#include "data/http_post.h"
#include "data/token_access.h"

#include <memory>
#include <string>

namespace gs {

struct Settings;

class ChatClient {
public:
    ChatClient(const Settings& settings, std::unique_ptr<HttpPoster> poster, TokenAccess tokens);

    // 0 when the exchange ended, also with a failure of its own (logged as Error0);
    // 1 when the request could not be prepared (Error1). Never throws.
    int ChatGPT1(const std::string& prompt);

private:
    void StoreAnswer(const std::string& answer);

    HttpPostRequest request_;  // url, headers, roots and time-outs; the body changes per call
    std::string model_;
    std::unique_ptr<HttpPoster> poster_;
    TokenAccess tokens_;
};

}  // namespace gs
