/*
 * Tests ChatClient::ChatGPT1 against a fake HTTP poster that hands back queued replies and records
 * every request. After each exchange the tests inspect the recorded request, the status lines
 * LinesHost captured, the tokens written into a TokenList, and the answer files in a temporary
 * chat log folder. The log host and the chat log folder are global settings. SetUp installs them
 * before the client is built, and TearDown clears them again. Answer builds a full chat completion
 * body, so each test only varies the id and the content.
 */
#include "data/chat_client.h"

#include "base/log.h"
#include "base/settings.h"
#include "data/chat_answer.h"
#include "native/token_store.h"
#include "tests/fakes/fake_data.h"
#include "tests/fakes/fake_host.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gs {
namespace {

using Strings = std::vector<std::string>;

// Keeps every status text in arrival order, so tests can compare whole sequences of log lines, not
// only the latest one.
class LinesHost : public test::FakeHost {
public:
    Strings lines;
    void setStatusText(const std::string& text) override { lines.push_back(text); }
};

// The body has members of every JSON kind (string, number, object, array, boolean, null) in a
// fixed order. content goes through nlohmann::json dump, so quotes and line breaks stay valid
// JSON. score is written as 1.50 so a test can check that numbers are kept exactly as written.
std::string Answer(const std::string& id, const std::string& content) {
    return R"({"id":")" + id + R"(","object":"chat.completion","created":1700000000,"model":"gm","choices":[{"index":0,)"
           R"("message":{"role":"assistant","content":)" + nlohmann::json(content).dump() +
           R"(}}],"usage":{"total_tokens":3},"score":1.50,"cached":false,"note":null})";
}

class ChatClientTest : public ::testing::Test {
protected:
    // The raw poster pointer is taken before the unique_ptr moves into the client, so tests can
    // still queue answers and read requests. The token store is reached through a lambda returning
    // &tokens, so assigning a fresh TokenList to tokens still reaches the client.
    void SetUp() override {
        SetLogHost(&host);
        SetChatLogDir(dir.path() + "/");
        settings.apiKey = "sk-secret-key";
        settings.model = "gm";
        settings.Endpoint = "https://chat.example/";
        settings.CAFile = "/etc/roots.pem";
        auto poster = std::make_unique<test::FakeHttpPoster>();
        http = poster.get();
        chat = std::make_unique<ChatClient>(settings, std::move(poster), [this] { return &tokens; });
    }
    // Clears both globals so a later test neither logs through this fixture's destroyed host nor
    // writes into its deleted folder.
    void TearDown() override {
        SetLogHost(nullptr);
        SetChatLogDir("");
    }
    // The first field is the transport error text; it is empty here, meaning the exchange reached
    // the server with this status line and body.
    void answer(long status, std::string body, std::string statusLine = "HTTP/1.1 200 OK") {
        http->answers.push_back({"", status, std::move(statusLine), std::move(body)});
    }
    // Lists only the top level of the temporary folder; the client writes its answer files
    // directly there.
    Strings files() const {
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        return names;
    }
    std::string token(const std::string& name) const { return GetTokenValue(&tokens, name); }

    LinesHost host;
    test::TempDir dir;  // the answer files
    Settings settings;
    TokenList tokens;
    test::FakeHttpPoster* http = nullptr;
    std::unique_ptr<ChatClient> chat;
};

// The prompt is converted before sending. CRLF becomes LF, "||" becomes "#", and "[[" and "]]"
// become "<" and ">". Quotes, backslashes and tabs pass through and are escaped by the JSON
// encoding, so the body still parses. For example "||x [[y]]" arrives as "#x <y>".
TEST_F(ChatClientTest, RequestIsValidJsonWithTheConvertedPromptAndTheHeaders) {
    answer(200, Answer("c1", "ok"));
    const std::string prompt = "a\r\nb\n\"q\" \\ \t||x [[y]]";
    EXPECT_EQ(chat->ChatGPT1(prompt), 0);
    ASSERT_EQ(http->requests.size(), 1u);
    const HttpPostRequest& sent = http->requests[0];
    const auto body = nlohmann::json::parse(sent.body);
    EXPECT_EQ(body["model"], "gm");
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"], "a\nb\n\"q\" \\ \t#x <y>");
    // The request path is appended directly to the endpoint, whose trailing slash supplies the
    // separator.
    EXPECT_EQ(sent.url, "https://chat.example/v1/chat/completions");
    // Headers must appear in exactly this order. The API key appears only in the Authorization
    // header.
    EXPECT_EQ(sent.headers, (Strings{"User-Agent: Gridscope", "Content-Type: application/json",
                                     "Accept: application/json", "Authorization: Bearer sk-secret-key"}));
    EXPECT_EQ(sent.caFile, "/etc/roots.pem");
    EXPECT_EQ(sent.timeoutMs, 300000);
    EXPECT_EQ(sent.connectTimeoutMs, 30000);
    // The second status line shows the converted prompt with its line breaks written as a literal
    // backslash-n, which keeps the status line to a single line.
    EXPECT_EQ(Strings(host.lines.begin(), host.lines.begin() + 4),
              (Strings{"ChatGPT1:Start", "ChatGPT1:SQL1=a\\nb\\n\"q\" \\ \t#x <y>", "ChatGPT1:1_2", "ChatGPT1:1_3"}));
    // Checks every status line, not just the first four, so the key never reaches the log.
    for (const std::string& line : host.lines) EXPECT_EQ(line.find("sk-secret-key"), std::string::npos) << line;
}

// Each top-level member becomes tok_ChatGPT_Response_<name>, in answer order. Objects and arrays
// get an empty value, and numbers keep their text. content gets the reverse conversion: "#"
// becomes "||", "<" and ">" become "[[" and "]]", and LF is written as backslash-n. The whole
// body, including its trailing newline shown as backslash-n, is stored last under
// tok_ChatGPT_Response.
TEST_F(ChatClientTest, AnswerMembersBecomeTokensInOrderAndTheAnswerAFile) {
    const std::string content = "line1\n#1 <b>";
    const std::string body = Answer("chatcmpl-9", content) + "\n";
    answer(200, body);
    chat->ChatGPT1("p");
    EXPECT_EQ(tokens.lines(), (Strings{
                                  "tok_ChatGPT_Response_id=chatcmpl-9",
                                  "tok_ChatGPT_Response_object=chat.completion",
                                  "tok_ChatGPT_Response_created=1700000000",
                                  "tok_ChatGPT_Response_model=gm",
                                  "tok_ChatGPT_Response_choices=",
                                  "tok_ChatGPT_Response_usage=",
                                  "tok_ChatGPT_Response_score=1.50",
                                  "tok_ChatGPT_Response_cached=false",
                                  "tok_ChatGPT_Response_note=null",
                                  "tok_ChatGPT_Response_content=line1\\n||1 [[b]]",
                                  "tok_ChatGPT_Response=" + Answer("chatcmpl-9", content) + "\\n",
                              }));
    // Exactly one file is written, named with the id after "ChatGPT_". It holds the whole-answer
    // token followed by CRLF.
    const Strings written = files();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].rfind("ChatGPT_chatcmpl-9_", 0), 0u) << written[0];
    std::ifstream in(dir.file(written[0]), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), token("tok_ChatGPT_Response") + "\r\n");

    answer(200, Answer("chatcmpl-10", "x"));  // object members: the empty value removes the line again
    chat->ChatGPT1("p");
    EXPECT_EQ(tokens.find("tok_ChatGPT_Response_choices"), std::nullopt);
    // The id token is overwritten in place by the second answer rather than added again.
    EXPECT_EQ(token("tok_ChatGPT_Response_id"), "chatcmpl-10");
}

// Each failure still returns 0 and ends with a Res= line followed by an Error0 line naming the
// reason and the prompt. A 401 logs an empty Res= and its status line. A transport error logs
// whatever body arrived, plus its error text. In the last case, id and choices were stored before
// content was found missing, and they remain.
TEST_F(ChatClientTest, FailuresOfTheExchangeAreError0AndKeepEarlierTokens) {
    struct Case {
        HttpPostResult result;
        std::string resLine, errorLine;
        Strings tokens;
    };
    const Case cases[] = {
        {{"", 401, "HTTP/1.1 401 Unauthorized", R"({"error":"bad key"})"}, "ChatGPT1:Error0 Res=",
         "ChatGPT1:Error0 HTTP/1.1 401 Unauthorized SQL=p", {}},
        {{"Operation timed out after 300000 milliseconds", 0, "", "{\"id\""}, "ChatGPT1:Error0 Res={\"id\"",
         "ChatGPT1:Error0 Operation timed out after 300000 milliseconds SQL=p", {}},
        {{"", 200, "HTTP/1.1 200 OK", "[1]"}, "ChatGPT1:Error0 Res=[1]",
         "ChatGPT1:Error0 the answer is not a JSON object SQL=p", {}},
        {{"", 200, "HTTP/1.1 200 OK", R"({"id":"x","choices":[]})"}, R"(ChatGPT1:Error0 Res={"id":"x","choices":[]})",
         "ChatGPT1:Error0 the answer has no choices[0].message.content SQL=p",
         {"tok_ChatGPT_Response_id=x", "tok_ChatGPT_Response_choices="}},
    };
    for (const Case& c : cases) {
        // Reset per case, so the expected token list holds only what this case's exchange wrote.
        tokens = TokenList();
        host.lines.clear();
        http->answers.push_back(c.result);
        EXPECT_EQ(chat->ChatGPT1("p"), 0);
        // The last two lines are indexed below, so at least two must exist.
        ASSERT_GE(host.lines.size(), 2u);
        EXPECT_EQ(host.lines[host.lines.size() - 2], c.resLine);
        EXPECT_EQ(host.lines.back(), c.errorLine);
        EXPECT_EQ(tokens.lines(), c.tokens) << c.errorLine;
    }
    // None of the failed exchanges leaves an answer file behind.
    EXPECT_TRUE(files().empty());
}

// The slashes in an id become underscores in the file name. "../../etc/x" therefore gives a name
// starting "ChatGPT_.._.._etc_x_", and the file stays inside the chat folder.
TEST_F(ChatClientTest, AnIdFromTheServiceCannotLeaveTheChatFolder) {
    answer(200, Answer("../../etc/x", "c"));
    chat->ChatGPT1("p");
    const Strings written = files();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].rfind("ChatGPT_.._.._etc_x_", 0), 0u) << written[0];
}

// ChatAnswerMembers returns the top-level members as name/value pairs in text order, keeping
// duplicates (a appears twice). Numbers keep their written form, such as 1e3 and -0.50. Nested
// objects and arrays give an empty value, and strings lose their quotes.
TEST(ChatAnswerMembers, NumbersAsWrittenAndNestedValuesEmpty) {
    using Members = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ChatAnswerMembers(R"({"a":1e3,"b":-0.50,"c":{"d":1},"e":[1,{"f":2}],"g":"t","a":2})"),
              (Members{{"a", "1e3"}, {"b", "-0.50"}, {"c", ""}, {"e", ""}, {"g", "t"}, {"a", "2"}}));
    // Empty text, a number, a string, an unfinished object and text trailing after the object each
    // throw std::runtime_error.
    for (const char* bad : {"", "1", "\"s\"", "{\"a\":", "{} x"})
        EXPECT_THROW(ChatAnswerMembers(bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace gs
