// The chat request over real HTTP and HTTPS to a small chat-completion service on loopback.
#include "base/log.h"
#include "base/settings.h"
#include "data/chat_client.h"
#include "data/curl_http_post.h"
#include "native/token_store.h"
#include "tests/support/chat_server.h"
#include "tests/support/loop_host.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace gs {
namespace {

using Strings = std::vector<std::string>;

class ChatServiceTest : public ::testing::Test {
protected:
    // Status lines are routed to the fixture's LoopHost and answer files go to a temporary folder;
    // TearDown clears both global settings so that no later test inherits them.
    void SetUp() override {
        SetLogHost(&host);
        SetChatLogDir(logs.path() + "/");
    }
    void TearDown() override {
        SetLogHost(nullptr);
        SetChatLogDir("");
    }
    // Each call builds fresh Settings; the timeout is set only when positive, otherwise the
    // Settings default stays. The client writes its tokens into the fixture's TokenList.
    int send(const test::ChatServer& server, const std::string& prompt, const std::string& caFile = "",
             int timeoutMs = 0) {
        Settings s;
        s.apiKey = "sk-live-key";
        s.model = "model \"x\"";
        s.Endpoint = server.endpoint();
        s.CAFile = caFile;
        if (timeoutMs > 0) s.ChatTimeout = timeoutMs;
        ChatClient client(s, MakeCurlHttpPoster(), [this] { return &tokens; });
        return client.ChatGPT1(prompt);
    }
    Strings answerFiles() const {
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(logs.path())) names.push_back(e.path().filename());
        return names;
    }
    std::string lastLine() const { return host.statusLines().back(); }

    test::LoopHost host;
    test::TempDir logs;
    TokenList tokens;
};

TEST_F(ChatServiceTest, ThePromptArrivesAsJsonAndTheAnswerBecomesTokensAndAFile) {
    test::ChatServer server;
    // The answer has status 200 and the given body; the third field is false here, whereas the
    // test further down sets it true for a service that never answers.
    server.reply({200, test::ChatAnswerJson("chatcmpl-1", "A <b> #c\nd"), false});
    EXPECT_EQ(send(server, "He said \"hi\"\\\t||1\r\nnext [[x]]"), 0);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto body = nlohmann::json::parse(seen[0].body);
    EXPECT_EQ(body["model"], "model \"x\"");
    // The prompt is rewritten before sending: "||" becomes "#", "\r\n" becomes "\n" and "[[x]]"
    // becomes "<x>", while the quotes, backslash and tab arrive unchanged in the JSON.
    EXPECT_EQ(body["messages"][0]["content"], "He said \"hi\"\\\t#1\nnext <x>");
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer sk-live-key");
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[0].headers.at("accept"), "application/json");
    EXPECT_EQ(GetTokenValue(&tokens, "tok_ChatGPT_Response_id"), "chatcmpl-1");
    EXPECT_EQ(GetTokenValue(&tokens, "tok_ChatGPT_Response_created"), "1700000000");
    // The answer is converted the other way: "<b>" becomes "[[b]]", "#" becomes "||" and the
    // newline becomes the two characters backslash and n.
    EXPECT_EQ(GetTokenValue(&tokens, "tok_ChatGPT_Response_content"), "A [[b]] ||c\\nd");
    const Strings files = answerFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("ChatGPT_chatcmpl-1_", 0), 0u);
    // The API key goes out in the Authorization header but must never appear in any status line.
    for (const std::string& line : host.statusLines()) EXPECT_EQ(line.find("sk-live-key"), std::string::npos);
}

TEST_F(ChatServiceTest, AnErrorStatusIsError0WithoutTokens) {
    test::ChatServer server;
    server.reply({429, R"({"error":{"message":"slow down"}})", false});
    EXPECT_EQ(send(server, "p"), 0);
    const Strings lines = host.statusLines();
    // The failure is reported in two lines: first an empty response, then the HTTP status line
    // followed by the prompt.
    EXPECT_EQ(lines[lines.size() - 2], "ChatGPT1:Error0 Res=");
    EXPECT_EQ(lines.back(), "ChatGPT1:Error0 HTTP/1.1 429 Too Many Requests SQL=p");
    EXPECT_TRUE(tokens.lines().empty());
    EXPECT_TRUE(answerFiles().empty());
}

TEST_F(ChatServiceTest, AnUntrustedCertificateFailsUnlessCaFileNamesItsRoot) {
    // The HTTPS server's certificate is not trusted by default, so the first request fails in the
    // TLS handshake and the server never sees a request.
    test::ChatServer server(true);
    server.reply({200, test::ChatAnswerJson("chatcmpl-tls", "secure"), false});
    EXPECT_EQ(send(server, "p"), 0);
    EXPECT_EQ(lastLine().rfind("ChatGPT1:Error0 SSL certificate problem", 0), 0u) << lastLine();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tokens.lines().empty());

    // Naming the server's root certificate as CAFile lets the same request succeed.
    EXPECT_EQ(send(server, "p", server.rootCertificate()), 0);
    EXPECT_EQ(GetTokenValue(&tokens, "tok_ChatGPT_Response_content"), "secure");
}

TEST_F(ChatServiceTest, AServiceThatNeverAnswersIsGivenUpOn) {
    test::ChatServer server;
    server.reply({200, "", true});
    // With a 300 ms limit, the hanging service ends in curl's timeout message instead of blocking
    // the test.
    EXPECT_EQ(send(server, "p", "", 300), 0);
    EXPECT_EQ(lastLine().rfind("ChatGPT1:Error0 Operation timed out", 0), 0u) << lastLine();
    EXPECT_TRUE(tokens.lines().empty());
}

}  // namespace
}  // namespace gs
