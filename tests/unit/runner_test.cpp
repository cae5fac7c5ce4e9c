// The step runner on the fake window: how each kind of step starts and ends, the time-out,
// the load-end work and the end of a run.
#include "runner/runner.h"

#include "native/token_store.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace gs {
namespace {

using nlohmann::json;

// The Step helpers build aggregate Step values of kind, text and a number. Only the sleep step
// fills the number, in milliseconds. The other kinds pass 0 there.
Step UrlStep(std::string text) { return {StepKind::Url, std::move(text), 0}; }
Step SleepStep(std::uint32_t ms) { return {StepKind::Sleep, "", ms}; }
Step IncludeStep(std::string name) { return {StepKind::Include, std::move(name), 0}; }
Step CallStep(std::string text) { return {StepKind::CallJS, std::move(text), 0}; }

// The fixture turns the fake socket into a browser that answers each Runtime.evaluate at once.
// Every message posted to the fake window reaches the form only after the fixture has counted
// WM_CLOSE and WM_APP_ADVANCE.
class RunnerTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        sock = &UseSocket();
        // With a session id and a ready session, Advance finds a CDP session, and every command it
        // sends carries "sessionId":"S". The first case clears the id to reach the no-session
        // branch.
        form->session.StrGSession1 = "S";
        form->session.markReady();
        // The browser: every evaluation is answered at once under its own id; the snapshot's
        // HTML is the page below.
        sock->onSend = [this](const std::string& text) {
            // The request is parsed without throwing. Its send time and text are recorded before
            // the method is checked, so every send is kept, not just evaluations.
            const json request = json::parse(text, nullptr, false);
            sentAt.push_back(host.now);
            sentTexts.push_back(text);  // kept here: the socket goes away when the session closes
            // Only evaluations get a reply here. A Page.navigate stays unanswered, so a URL step
            // keeps waiting until a load event, its time-out, or a reply the case delivers itself.
            if (request.value("method", "") != "Runtime.evaluate") return;
            const std::string expression = request["params"]["expression"].get<std::string>();
            expressions.push_back(expression);
            json result = {{"type", "string"}, {"value", ""}};
            // The snapshot after a load asks for outerHTML. That is how it receives pageHtml, with
            // its two paragraphs.
            if (expression.find("outerHTML") != std::string::npos) result["value"] = pageHtml;
            json reply = {{"id", request["id"]}, {"result", {{"result", result}}}};
            // Any expression containing "throw" comes back with exceptionDetails. The runner
            // treats that as a failed step.
            if (expression.find("throw") != std::string::npos)
                reply["result"]["exceptionDetails"] = {{"text", "Uncaught"}};
            // The reply is posted rather than handled inside the send. It is therefore taken in
            // the next message-loop pass, after the runner's send has returned.
            host.postMessage(WM_CDPMSG, 0, reply.dump());
        };
        // The counters are bumped before the form sees the message. So closes and advances count
        // every posted message, whether or not the form acts on it.
        host.onMessage = [this](int m, int w, std::string t) {
            if (m == WM_CLOSE) ++closes;
            if (m == WM_APP_ADVANCE) ++advances;
            form->HandleMessage(m, w, std::move(t));
        };
    }
    // Setting position to -1 makes the first advance start at step 0. processMessages then runs
    // until the queue is empty. Timers fire only when a case calls host.advance.
    void Run(std::vector<Step> steps) {
        form->runner.runner.steps = std::move(steps);
        form->runner.runner.position = -1;
        host.postMessage(WM_APP_ADVANCE);
        host.processMessages();
    }
    void Deliver(const std::string& text) {
        host.postMessage(WM_CDPMSG, 0, text);
        host.processMessages();
    }
    // SentWith does a plain substring search over every text sent in this fixture. It still covers
    // texts sent after the socket closed.
    std::vector<std::string> SentWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& s : sentTexts)
            if (s.find(needle) != std::string::npos) out.push_back(s);
        return out;
    }
    // DataFile reads the day's data file whole and in binary, so tabs and line ends compare
    // exactly.
    std::string DataFile() const {
        std::ifstream in(dir + "/log/" + DayStamp() + "_data.txt", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The name is appended to IncludeDir as it stands, with no separator added.
    void WriteInclude(const std::string& name, const std::string& text) {
        std::ofstream(form->folders.IncludeDir + name, std::ios::binary) << text;
    }

    test::FakeSocket* sock = nullptr;
    std::vector<std::string> expressions;
    std::vector<std::string> sentTexts;
    std::vector<std::uint32_t> sentAt;  // fake clock at each send, in the order of sock->sent
    std::string pageHtml = "<html><body><p>one</p><p>two &amp; three</p></body></html>";
    int closes = 0, advances = 0;
};

// Advance logs the missing session and returns before moving the position, so nothing is sent and
// position stays -1.
TEST_F(RunnerTest, WithoutASessionNothingMoves) {
    form->session.StrGSession1.clear();
    Run({UrlStep("http://a.test/")});
    EXPECT_EQ(host.lines(), std::vector<std::string>{"Advance - no CDP session"});
    EXPECT_EQ(form->runner.runner.position, -1);
    EXPECT_TRUE(sock->sent.empty());
}

// The token tag is replaced by its value and trailing spaces are trimmed before the address is
// sent. The JSON escapes the value's quotes. The navigate also arms WaitTimer with
// settings.Timeout and marks the step busy.
TEST_F(RunnerTest, AUrlStepSendsTheExpandedTrimmedAddressAndWaits) {
    form->settings.Timeout = 3000;
    form->tokens->set("tok_host", "a.test/?q=\"x\"  ");
    Run({UrlStep("http://<#tok_host>"), CallStep("next()")});
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_EQ(sock->sent[0],
              R"({"id":101,"sessionId":"S","method":"Page.navigate","params":{"url":"http://a.test/?q=\"x\""}})");
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"Advance - IN", "Advance - URL=http://a.test/?q=\"x\"",
                                                      "SetTimeout:3000", "Advance - OUT"}));
    EXPECT_TRUE(form->runner.stepBusy);
    EXPECT_TRUE(host.timerEnabled(TimerId::WaitTimer));
    EXPECT_EQ(host.timerInterval(TimerId::WaitTimer), 3000);
    // While the navigation waits, further signals do not move the position.
    host.postMessage(WM_APP_ADVANCE);
    host.processMessages();
    EXPECT_EQ(form->runner.runner.position, 0);
    EXPECT_TRUE(expressions.empty());
}

// The sleep arms RunnerTimer for 1500. At 1499 nothing has run. At 1500 the timer fires, disables
// itself and the runner moves on to after().
TEST_F(RunnerTest, ASleepStepGoesOnWhenItsTimerFires) {
    Run({SleepStep(1500), CallStep("after()")});
    EXPECT_TRUE(host.logged("Advance - sleep=1500"));
    EXPECT_TRUE(host.timerEnabled(TimerId::RunnerTimer));
    host.advance(1499);
    EXPECT_TRUE(expressions.empty());
    host.advance(1);
    EXPECT_TRUE(host.logged("RunnerTimerTimer"));
    EXPECT_FALSE(host.timerEnabled(TimerId::RunnerTimer));
    EXPECT_EQ(expressions, std::vector<std::string>{"after()"});
}

// A zero pause arms no timer and moves straight to the next step. Two such pauses and after() all
// run while the fake clock stays at 0.
TEST_F(RunnerTest, APauseOfZeroGoesOnAtOnce) {
    Run({SleepStep(0), SleepStep(0), CallStep("after()")});
    EXPECT_EQ(host.count("Advance - sleep=0"), 2);
    EXPECT_EQ(expressions, std::vector<std::string>{"after()"});
    EXPECT_FALSE(host.timerEnabled(TimerId::RunnerTimer));
    EXPECT_EQ(host.now, 0u);
}

// a() at 0 arms WaitTimer for 3000. The sleep ends at 1000 and the navigation starts. The
// navigation's own SetTimeout leaves the running timer as it was, so it fires at 3000, not 4000.
// StopLoad is then sent, the step is released and b() goes out at 3000.
TEST_F(RunnerTest, TheTimeOutCountsFromTheStepThatStartedTheTimer) {
    form->settings.Timeout = 3000;
    Run({CallStep("a()"), SleepStep(1000), UrlStep("http://slow.test/"), CallStep("b()")});
    host.advance(1000);  // the navigation starts at 1000, its SetTimeout leaves the running timer alone
    ASSERT_EQ(SentWith("Page.navigate").size(), 1u);
    EXPECT_TRUE(form->runner.stepBusy);
    host.advance(2000);
    EXPECT_TRUE(host.logged("WaitTimer: timeout → StopLoad"));
    const auto stops = SentWith("\"method\":\"Page.stopLoading\",\"params\":{}");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0].find("\"sessionId\":\"S\""), std::string::npos);
    EXPECT_FALSE(form->runner.stepBusy);
    EXPECT_EQ(expressions, (std::vector<std::string>{"a()", "b()"}));
    EXPECT_EQ(sentAt.back(), 3000u);
}

// a() arms WaitTimer, but when it fires no navigation is waiting. It only disables itself: no
// stopLoading is sent and no advance is posted.
TEST_F(RunnerTest, ATimeOutWithoutAWaitingNavigationOnlyStopsItsTimer) {
    form->settings.Timeout = 3000;
    Run({CallStep("a()")});
    const int before = advances;
    host.advance(3000);
    EXPECT_TRUE(host.logged("WaitTimerTimer"));
    EXPECT_FALSE(host.timerEnabled(TimerId::WaitTimer));
    EXPECT_FALSE(host.logged("WaitTimer: timeout → StopLoad"));
    EXPECT_TRUE(SentWith("Page.stopLoading").empty());
    EXPECT_EQ(advances, before);
}

// The load end runs its script with token tags expanded. Before that script, a seed script puts
// every token into window.__GV. The pending step is released only after the page snapshot, the
// table and the data file are done.
TEST_F(RunnerTest, ALoadEndsTheWaitingStepAfterTheTableIsBuilt) {
    form->settings.Timeout = 3000;
    form->settings.LoadEndJS = "end.js";
    form->tokens->set("tok_who", "me");
    WriteInclude("end.js", "done('<#tok_who>');");
    Run({UrlStep("http://a.test/"), CallStep("next()")});
    host.advance(1000);
    Deliver(R"({"method":"Page.loadEventFired","params":{"timestamp":1}})");

    // These are nine evaluations in a fixed order. They are the start log, the seed script, end.js
    // with two CRLFs appended, the after-load log, the outerHTML snapshot and finally next().
    // Entries 4, 5 and 7 are not checked.
    ASSERT_EQ(expressions.size(), 9u);
    EXPECT_EQ(expressions[0].rfind("console.log('[OnLoad start]", 0), 0u);
    EXPECT_EQ(expressions[1], "window.__GV = window.__GV || {};\nwindow.__GV[\"tok_who\"] = \"me\";\n");
    EXPECT_EQ(expressions[2], "done('me');\r\n\r\n");
    EXPECT_EQ(expressions[3].rfind("console.log('[After LoadEnd]", 0), 0u);
    EXPECT_NE(expressions[6].find("outerHTML"), std::string::npos);
    EXPECT_EQ(expressions[8], "next()");  // the next step only after the snapshot and the table
    EXPECT_EQ(form->runner.lastPageHtml, pageHtml);
    // The grid is a header row plus one data row, with one column per paragraph. Entities stay as
    // written in the HTML.
    ASSERT_EQ(host.grid.size(), 2u);
    EXPECT_EQ(host.grid[1][0], "one");
    EXPECT_EQ(host.grid[1][1], "two &amp; three");
    EXPECT_EQ(host.gridColumnWidth, 200);  // text mode
    // The data file holds the same row, with a tab after every field.
    EXPECT_EQ(DataFile(), "one\ttwo &amp; three\t");
    EXPECT_FALSE(form->runner.stepBusy);
    EXPECT_TRUE(host.logged("IncludeJS end.js"));
    // The load stopped the navigation's time-out, so the one next() armed counts from the load.
    host.advance(2999);
    EXPECT_FALSE(host.logged("WaitTimerTimer"));
    host.advance(1);
    EXPECT_TRUE(host.logged("WaitTimerTimer"));
}

// A load with no busy step still builds the grid and writes the data file. It posts no advance, so
// position stays -1.
TEST_F(RunnerTest, ALoadWithoutAWaitingStepDoesTheWorkButDoesNotAdvance) {
    form->runner.runner.steps = {CallStep("never()")};
    Deliver(R"({"method":"Page.loadEventFired","params":{}})");
    EXPECT_EQ(host.gridShows, 1);
    EXPECT_EQ(DataFile(), "one\ttwo &amp; three\t");
    EXPECT_EQ(advances, 0);
    EXPECT_EQ(form->runner.runner.position, -1);
    // Seven evaluations here against nine with a load-end script. The difference is the seed
    // script and the script itself.
    EXPECT_EQ(expressions.size(), 7u);  // no load-end script configured
}

// JsLiteral wraps text in double quotes and escapes backslash, quote, CR and LF. Other characters,
// non-ASCII included, pass through unchanged.
TEST_F(RunnerTest, SeedScriptLiterals) {
    struct Case {
        const char* text;
        const char* literal;
    } cases[] = {
        {"", R"("")"},
        {"plain 日本", R"("plain 日本")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir\\", R"("C:\\dir\\")"},
        {"\\\"", R"("\\\"")"},
        {"a\r\nb", R"("a\r\nb")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsLiteral(c.text), c.literal) << c.text;

    TokenList tokens;
    // loadBytes drops the line without '=' and the line with an empty name. Both tok_a and TOK_A
    // stay listed, yet the seed gives each the value 1 from the first line.
    tokens.loadBytes("tok_a=1\r\nno equals\r\n=nameless\r\nTOK_A=2\r\nq=\"x\"\\y\r\n");
    tokens.set("tok_lines", "l1\nl2");
    EXPECT_EQ(BuildSeedScript(&tokens), "window.__GV = window.__GV || {};\n"
                                        "window.__GV[\"tok_a\"] = \"1\";\n"
                                        "window.__GV[\"TOK_A\"] = \"1\";\n"
                                        "window.__GV[\"q\"] = \"\\\"x\\\"\\\\y\";\n"
                                        "window.__GV[\"tok_lines\"] = \"l1\\nl2\";\n");
    // With no store, the seed script only creates window.__GV.
    EXPECT_EQ(BuildSeedScript(nullptr), "window.__GV = window.__GV || {};\n");
}

// With Quit set, finishing the last step closes the target and the socket. Exactly one WM_CLOSE is
// then posted to the window.
TEST_F(RunnerTest, QuitAfterTheLastStepClosesTheBrowserAndTheWindow) {
    form->settings.Quit = 1;
    Run({IncludeStep("missing.js")});
    EXPECT_TRUE(host.logged("Advance - include=missing.js"));
    // The include step turns a missing file into a script of a bare CRLF, which is still
    // evaluated.
    EXPECT_EQ(expressions, std::vector<std::string>{"\r\n"});  // a missing include runs an empty script
    EXPECT_TRUE(host.logged("Quit"));
    EXPECT_TRUE(host.logged("CloseBrowserAndExit - WS closed"));
    EXPECT_EQ(SentWith("Target.closeTarget").size(), 1u);
    EXPECT_EQ(closes, 1);
}

// After a() the runner is at position 1, past the single step. Another advance moves it to 2
// without re-running anything or closing the window.
TEST_F(RunnerTest, WithoutQuitTheRunnerStaysIdlePastTheEnd) {
    Run({CallStep("a()")});
    host.postMessage(WM_APP_ADVANCE);
    host.processMessages();
    EXPECT_EQ(form->runner.runner.position, 2);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(expressions.size(), 1u);
}

// The raised exception logs an error and ends Advance before its OUT line. No further advance is
// posted, so next() never runs and position stays 0.
TEST_F(RunnerTest, AScriptLineThatRaisesStopsTheRun) {
    Run({CallStep("throw 1"), CallStep("next()")});
    EXPECT_TRUE(host.loggedPrefix("Advance - Error JS exception: "));
    EXPECT_FALSE(host.logged("Advance - OUT"));
    EXPECT_EQ(advances, 1);  // only the one that started it
    EXPECT_EQ(form->runner.runner.position, 0);
    EXPECT_EQ(expressions, std::vector<std::string>{"throw 1"});
}

// WM_APP_STEP_DONE cuts the 5000 pause short and starts the navigation at time 0. The pause timer
// still fires at 5000, but the busy navigation keeps position at 1.
TEST_F(RunnerTest, StepDoneDuringAPauseStartsTheNextStepAtOnce) {
    Run({SleepStep(5000), UrlStep("http://next.test/")});
    host.postMessage(WM_APP_STEP_DONE);
    host.processMessages();
    EXPECT_TRUE(host.logged("WndProc:WM_APP_STEP_DONE"));
    ASSERT_EQ(SentWith("Page.navigate").size(), 1u);
    EXPECT_EQ(host.now, 0u);
    host.advance(5000);  // the pause still ends later, but the navigation holds the runner
    EXPECT_TRUE(host.logged("RunnerTimerTimer"));
    EXPECT_EQ(form->runner.runner.position, 1);
}

// The browser answers Page.navigate with an error for an address it refuses; no load follows.
TEST_F(RunnerTest, ANavigationTheBrowserRefusesFailsTheStepAndTheRunRests) {
    Run({UrlStep("bad"), CallStep("next()")});
    const auto navigate = SentWith("Page.navigate");
    ASSERT_EQ(navigate.size(), 1u);
    // The error reply must carry the navigate's own id, because that is how the runner matches it
    // to the waiting step.
    const int id = json::parse(navigate[0])["id"].get<int>();
    Deliver(json{{"id", id}, {"error", {{"code", -32000}, {"message", "Cannot navigate to invalid URL"}}}}.dump());

    EXPECT_TRUE(host.logged("Advance - Error Cannot navigate to invalid URL"));
    EXPECT_FALSE(form->runner.stepBusy);
    EXPECT_EQ(advances, 1);
    // The board's step number is one-based: position 0 shows as step 1 of 2.
    const json status = json::parse(form->board.json());
    EXPECT_EQ(status["state"], "resting after a failure");
    EXPECT_EQ(status["step"], 1);
    EXPECT_EQ(status["lastError"], "Advance - Error Cannot navigate to invalid URL");
    EXPECT_TRUE(host.logged("step 1/2: resting after a failure - Advance - Error Cannot navigate to invalid URL"));

    // Another event advances it, as after any failure; the failure no longer describes the run.
    host.postMessage(WM_APP_ADVANCE);
    host.processMessages();
    EXPECT_EQ(expressions, std::vector<std::string>{"next()"});
    // The state becomes "done" because next() was the last step.
    EXPECT_EQ(json::parse(form->board.json())["state"], "done");
}

// A result reply to the navigate leaves the step waiting for the load. After a release and a new
// run, an error carrying the first navigate's id no longer matches the current navigate. It is
// ignored, so the new step stays busy and unfailed.
TEST_F(RunnerTest, AnAcceptedOrLateNavigateReplyLeavesTheRunAlone) {
    Run({UrlStep("http://a.test/"), SleepStep(5000)});
    const int first = json::parse(SentWith("Page.navigate")[0])["id"].get<int>();
    Deliver(json{{"id", first}, {"result", {{"frameId", "F"}}}}.dump());
    EXPECT_TRUE(form->runner.stepBusy);

    form->runner.ReleaseStep();  // a step signal ended the wait before the browser answered
    host.processMessages();
    Run({UrlStep("http://b.test/")});
    Deliver(json{{"id", first}, {"error", {{"message", "late"}}}}.dump());
    EXPECT_FALSE(host.loggedPrefix("Advance - Error "));
    EXPECT_TRUE(form->runner.stepBusy);
    EXPECT_FALSE(form->runner.failed);
}

// execScript refuses a parent-relative name, a symlink that leads outside the include folder, and
// an absolute path. Each refusal is logged and nothing is evaluated.
TEST_F(RunnerTest, IncludeNamesStayInsideTheIncludeFolder) {
    std::ofstream(dir + "/secret.js") << "leak()";
    ASSERT_EQ(::symlink((dir + "/secret.js").c_str(), (form->folders.IncludeDir + "link.js").c_str()), 0);
    WriteInclude("ok.js", "fine()");
    for (const std::string& name : std::vector<std::string>{"../secret.js", "link.js", dir + "/secret.js"}) {
        SCOPED_TRACE(name);
        expressions.clear();
        form->runner.execScript(name);
        EXPECT_TRUE(expressions.empty());
        EXPECT_TRUE(host.logged("IncludeJS - refused, outside include/: " + name));
    }
    form->runner.execScript("ok.js");
    ASSERT_EQ(expressions.size(), 1u);
    // The script text is evaluated with a line end appended, so only its start is compared.
    EXPECT_EQ(expressions[0].rfind("fine()", 0), 0u);
}

// A dialog in the page session; the browser waits for Page.handleJavaScriptDialog.
TEST_F(RunnerTest, DialogsAreAcceptedOnlyWhenNobodyCanSeeThem) {
    // The dialog comes from session S2. The answer has to go back to S2, not to the fixture's "S".
    const json dialog = {{"method", "Page.javascriptDialogOpening"},
                         {"sessionId", "S2"},
                         {"params", {{"type", "confirm"}, {"message", "Sure?"}, {"url", "http://a.test/"}}}};
    // With no browser window shown, nobody can answer, so the dialog is accepted.
    form->settings.ShowBrowserWindow = 0;
    Deliver(dialog.dump());
    const auto answers = SentWith("Page.handleJavaScriptDialog");
    ASSERT_EQ(answers.size(), 1u);
    const json answer = json::parse(answers[0]);
    EXPECT_EQ(answer["sessionId"], "S2");
    EXPECT_EQ(answer["params"]["accept"], true);
    EXPECT_TRUE(host.logged("Dialog accepted: confirm \"Sure?\""));

    // DISPLAY is set so a shown window counts as visible. The old value is restored, or the
    // variable removed, right after the delivery so later cases see the original environment.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":99", 1);
    form->settings.ShowBrowserWindow = 1;
    Deliver(dialog.dump());
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
    // The count stays at one: the second dialog gets no answer.
    EXPECT_EQ(SentWith("Page.handleJavaScriptDialog").size(), 1u);
    EXPECT_TRUE(host.logged("Dialog left for the user: confirm \"Sure?\""));
}

}  // namespace
}  // namespace gs
