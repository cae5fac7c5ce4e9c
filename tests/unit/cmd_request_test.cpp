/*
 * Tests the HTTP command handler IdHTTPServer1CommandGet and its parameter helpers.
 * DecodeParamText decodes %XX and %uXXXX escapes into UTF-8. SplitParamLines and ParamValue locate
 * the -cmd value. The handler then resolves the name inside the target's app folder and passes the
 * real path to startCommandFile. FakeTarget supplies a scratch folder and records started paths,
 * while StatusRecorder keeps every log line. Replies are checked for status, content type, body
 * and the CORS header.
 */
#include "server/cmd_request.h"

#include "base/host.h"
#include "base/log.h"

#include "tests/fakes/fake_host.h"
#include "tests/fakes/scratch_dir.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs {
namespace {

// Catches the log lines through the status bar, the one place LogLine always writes.
class StatusRecorder : public test::FakeHost {
public:
    std::vector<std::string> lines;
    void setStatusText(const std::string& text) override { lines.push_back(text); }
};

// failStart makes startCommandFile throw, to drive the server error reply. statusJson returns
// fixed text so the /status relay can be compared.
class FakeTarget : public CommandTarget {
public:
    std::vector<std::string> started;
    bool failStart = false;
    test::ScratchDir home;
    std::string appDir() const override { return home.path(); }
    void startCommandFile(const std::string& fullPath) override {
        if (failStart) throw std::runtime_error("disk gone");
        started.push_back(fullPath);
    }
    std::string statusJson() override { return R"({"cdpReady":true})"; }
};

class CommandGetTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogHost(&log_); }
    void TearDown() override { SetLogHost(nullptr); }
    // Builds a GET whose parameters come only from the query; the body is empty.
    HttpReply get(const std::string& path, const std::string& query) {
        return IdHTTPServer1CommandGet({path, "GET", query, ""}, target_);
    }
    StatusRecorder log_;
    FakeTarget target_;
};

using Strings = std::vector<std::string>;
// Every reply to /cmd and /status carries exactly this one header. Replies to unknown paths carry
// none.
const std::pair<std::string, std::string> kAnyOrigin{"Access-Control-Allow-Origin", "*"};

// "+" is not turned into a space. %XX escapes produce bytes that are then read as UTF-8. %uXXXX
// escapes produce UTF-16 units, and a high and low surrogate pair joins into one four-byte
// character. %ED%A0%80 encodes a surrogate, so each of its three bytes becomes its own replacement
// character.
TEST(DecodeParamText, DecodesBytesAndUtf16UnitsAndKeepsEverythingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"a+b c", "a+b c"},
        {"%41%2f%2F", "A//"},
        {"%C3%A9%E6%97%A5", "\xC3\xA9\xE6\x97\xA5"},
        {"%u65E5%u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"%uD83D%uDE00", "\xF0\x9F\x98\x80"},
        {"%u0041%41", "AA"},
        // Malformed escapes stand for themselves.
        {"%zz%4%u12%u%", "%zz%4%u12%u%"},
        {"%uZZZZ%U0041", "%uZZZZ%U0041"},
        // Bytes that are not UTF-8, and surrogate halves, read as U+FFFD.
        {"%FFx", "\xEF\xBF\xBDx"},
        {"%E6%97x", "\xEF\xBF\xBDx"},
        {"%uD83Dx%uDE00", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeParamText(in), out) << in;
}

// "&", CR, LF and CRLF each split. The empty line between two CRLFs stays as an empty entry.
TEST(ParamList, SplitsAtAmpersandsAndEveryLineBreak) {
    EXPECT_EQ(SplitParamLines("a&b\r\nc\rd\ne\r\n\r\nf"),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e", "", "f"}));
}

// The whole name before the first "=" is compared without case, so "-cmdx" and "x-cmd" do not
// match, and a bare "-cmd" with no "=" is skipped. The value is everything after the first "=",
// for example "a=b". Without a match the result is empty.
TEST(ParamList, FindsTheFirstLineWithTheNameIgnoringCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"-app=x&-CMD=first&-cmd=second", "first"},
        {"-cmd&-cmdx=1&x-cmd=2&-cmd=a=b", "a=b"},
        {"=v&-cmd=", ""},
        {"", ""},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParamValue(text, "-cmd"), value) << text;
}

// GET reads the query and POST reads the body. Decoding happens before splitting, so
// "-cmd=a%26b.txt" becomes "-cmd=a&b.txt" and the value is "a". The reply echoes the decoded name
// with JSON escaping, while the loaded path is the real one: "sub/../x.txt" loads home/x.txt.
TEST_F(CommandGetTest, StartsTheNamedFileAndAnswersStarted) {
    // The name as sent, the file loaded (its real path), the reply.
    struct Case {
        HttpRequest request;
        std::string cmd, loaded, body;
    };
    const Case cases[] = {
        {{"/cmd", "GET", "-cmd=job.txt", ""}, "job.txt", "job.txt", R"({"status":"started","cmd":"job.txt"})"},
        {{"/cmd", "POST", "", "-cmd=job.txt"}, "job.txt", "job.txt", R"({"status":"started","cmd":"job.txt"})"},
        {{"/cmd", "GET", "-app=1&-CMD=job.txt&-fmt=2", ""}, "job.txt", "job.txt",
         R"({"status":"started","cmd":"job.txt"})"},
        {{"/cmd", "GET", "-cmd=a%26b.txt", ""}, "a", "a", R"({"status":"started","cmd":"a"})"},
        {{"/cmd", "GET", "-cmd=jobs\\daily.txt", ""}, "jobs\\daily.txt", "jobs\\daily.txt",
         R"({"status":"started","cmd":"jobs\\daily.txt"})"},
        {{"/cmd", "GET", "-cmd=sub/../x.txt", ""}, "sub/../x.txt", "x.txt",
         R"({"status":"started","cmd":"sub/../x.txt"})"},
        {{"/cmd", "GET", "-cmd=say%22hi%22.txt", ""}, "say\"hi\".txt", "say\"hi\".txt",
         R"({"status":"started","cmd":"say\"hi\".txt"})"},
        {{"/cmd", "GET", "-cmd=%u65E5%u672C.txt", ""}, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
         "{\"status\":\"started\",\"cmd\":\"\xE6\x97\xA5\xE6\x9C\xAC.txt\"}"},
    };
    // Creates the sub folder, so the name "sub/../x.txt" passes through a folder that really
    // exists.
    target_.home.write("sub/.keep", "");
    // Every file a case should load is written first, so resolution finds a readable regular file.
    for (const auto& c : cases) target_.home.write(c.loaded, "about:blank\r\n");
    for (const auto& c : cases) {
        target_.started.clear();
        log_.lines.clear();
        const HttpReply reply = IdHTTPServer1CommandGet(c.request, target_);
        const std::string& cmd = c.cmd;
        EXPECT_EQ(reply.status, 200) << c.cmd;
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
        // Exactly one start per request, using the full path under the target's folder.
        EXPECT_EQ(target_.started, Strings{target_.home.file(c.loaded)});
        // A successful request logs exactly two lines: the handler name, then the decoded command.
        EXPECT_EQ(log_.lines, (Strings{"HTTPServer:CommandGet", "HTTPServer:-cmd=" + cmd}));
    }
}

// With no command, the reply is 200 with a plain-text CRLF body, and nothing starts. A POST
// ignores its query, and a PUT reads neither its query nor its body.
TEST_F(CommandGetTest, WithoutACommandAnswersALineBreakAndStartsNothing) {
    const HttpRequest requests[] = {
        {"/cmd", "GET", "", ""},
        {"/cmd", "GET", "-cmd=", ""},
        {"/cmd", "POST", "-cmd=job.txt", ""},  // a POST reads only its body
        {"/cmd", "PUT", "-cmd=job.txt", "-cmd=job.txt"},
    };
    for (const auto& request : requests) {
        log_.lines.clear();
        const HttpReply reply = IdHTTPServer1CommandGet(request, target_);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "\r\n");
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
        EXPECT_EQ(log_.lines, Strings{"HTTPServer:CommandGet"});
    }
    EXPECT_TRUE(target_.started.empty());
}

// A parent step, an absolute path, dots that climb out, and a symlink to a file outside are each
// answered 403, with the name echoed as sent. The symlink name is only caught by resolving its
// real path.
TEST_F(CommandGetTest, RefusesNamesOutsideTheProgramFolder) {
    std::filesystem::create_symlink("/etc/passwd", target_.home.file("link.txt"));
    for (const std::string name : {"../x.txt", "/etc/passwd", "a/../../x", "link.txt"}) {
        log_.lines.clear();
        const HttpReply reply = get("/cmd", "-cmd=" + name);
        EXPECT_EQ(reply.status, 403) << name;
        EXPECT_EQ(reply.body, R"({"status":"refused","cmd":")" + name + "\"}");
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
        EXPECT_EQ(log_.lines.back(), "HTTPServer:-cmd refused: " + name);
    }
    EXPECT_TRUE(target_.started.empty());
}

// A missing name and a directory, with or without a trailing slash, are 404. The log line ends
// with a reason in parentheses, so only its prefix is compared.
TEST_F(CommandGetTest, NamesThatAreNoReadableFileAreNotFound) {
    target_.home.write("jobs/a.txt", "about:blank\r\n");
    for (const std::string name : {"missing.txt", "jobs", "jobs/"}) {
        log_.lines.clear();
        const HttpReply reply = get("/cmd", "-cmd=" + name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_EQ(reply.body, R"({"status":"not found","cmd":")" + name + "\"}");
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
        EXPECT_EQ(log_.lines.back().rfind("HTTPServer:-cmd not found: " + name + " (", 0), 0u) << log_.lines.back();
    }
    EXPECT_TRUE(target_.started.empty());
}

// Paths are matched exactly and with case, so "/CMD" and "/cmd/" fall through. They get a bare
// "Not Found" with no CORS header and no start.
TEST_F(CommandGetTest, OtherPathsAreNotFound) {
    for (const std::string path : {"/CMD", "/", "/cmd/", "/statuses"}) {
        log_.lines.clear();
        const HttpReply reply = get(path, "-cmd=job.txt");
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body, "Not Found");
        EXPECT_TRUE(reply.headers.empty());
        EXPECT_EQ(log_.lines, Strings{"HTTPServer:404 Not Found"});
    }
    EXPECT_TRUE(target_.started.empty());
}

// An exception from startCommandFile becomes a 500 whose body and last log line are both "Server
// Error".
TEST_F(CommandGetTest, AFailingLoadIsAServerError) {
    target_.failStart = true;
    target_.home.write("job.txt", "about:blank\r\n");
    const HttpReply reply = get("/cmd", "-cmd=job.txt");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "Server Error");
    EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
    EXPECT_EQ(log_.lines.back(), "Server Error");
}

// /status passes the target's statusJson text through unchanged as JSON.
TEST_F(CommandGetTest, StatusRelaysTheTargetsText) {
    const HttpReply reply = get("/status", "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"cdpReady":true})");
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.headers, (std::vector{kAnyOrigin}));
}

}  // namespace
}  // namespace gs
