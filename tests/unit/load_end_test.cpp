// The load-end work as the browser sees it: every request leaves before the first reply is
// awaited, in the order and with the texts and ids the page must see, and the replies end the
// wait as soon as they are in.
#include "runner/runner.h"

#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace gs {
namespace {

using nlohmann::json;

class LoadEndTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        sock = &UseSocket();
        session().StrGSession1 = "S";
        session().markReady();
        // The browser holds its replies until the test releases them, and never answers the
        // expressions in silent.
        sock->onSend = [this](const std::string& text) {
            const json request = json::parse(text);
            sentAt.push_back(host.now);
            ids.push_back(request["id"].get<int>());
            const std::string expression = request["params"]["expression"].get<std::string>();
            expressions.push_back(expression);
            for (const auto& part : silent)
                if (expression.find(part) != std::string::npos) return;
            json result = {{"type", "string"}, {"value", expression.find("outerHTML") != std::string::npos ? html : ""}};
            json reply = {{"id", request["id"]}, {"result", {{"result", result}}}};
            if (expression.rfind(failing, 0) == 0) reply["result"]["exceptionDetails"] = {{"text", "Uncaught"}};
            held.push_back(reply.dump());
            if (held.size() == releaseAfter) Release();
        };
        host.onMessage = [this](int m, int w, std::string t) {
            if (m == WM_APP_ADVANCE) ++advances;
            form->HandleMessage(m, w, std::move(t));
        };
    }
    void Release() {
        for (auto& reply : held) host.postMessage(WM_CDPMSG, 0, std::move(reply));
        held.clear();
    }
    void Load() {
        form->runner.stepBusy = true;
        host.postMessage(WM_CDPMSG, 0, R"({"method":"Page.loadEventFired","params":{}})");
        host.processMessages();
    }

    test::FakeSocket* sock = nullptr;
    std::vector<std::uint32_t> sentAt;
    std::vector<int> ids;
    std::vector<std::string> expressions, held, silent;
    std::string failing = "\x01";  // the prefix of an expression whose reply reports an exception
    std::size_t releaseAfter = 1;
    std::string html = "<html><body><p>one</p><p>two</p></body></html>";
    int advances = 0;
};

TEST_F(LoadEndTest, EveryRequestLeavesBeforeTheFirstReplyAndTheTableFollowsAtOnce) {
    form->settings.LoadEndJS = "end.js";
    std::ofstream(form->folders.IncludeDir + "end.js", std::ios::binary) << "done();";
    releaseAfter = 8;  // all of them: nothing is answered before the last one left
    Load();
    ASSERT_EQ(expressions.size(), 8u);
    EXPECT_EQ(expressions[0].rfind("console.log('[OnLoad start]", 0), 0u);
    EXPECT_EQ(expressions[1].rfind("window.__GV = window.__GV || {};", 0), 0u);
    EXPECT_EQ(expressions[2], "done();\r\n\r\n");
    EXPECT_EQ(expressions[3].rfind("console.log('[After LoadEnd]", 0), 0u);
    EXPECT_NE(expressions[4].find("location.href"), std::string::npos);
    EXPECT_NE(expressions[7].find("innerText"), std::string::npos);
    // The evaluations take consecutive ids of their own sequence; the seed one of the other.
    EXPECT_EQ(ids[2], ids[0] + 1);
    EXPECT_EQ(ids[7], ids[0] + 6);
    EXPECT_LT(ids[1], 3000);
    for (std::uint32_t t : sentAt) EXPECT_EQ(t, 0u);
    EXPECT_EQ(form->runner.lastPageHtml, html);
    EXPECT_EQ(host.gridShows, 1);
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(host.now, 0u);  // no time passed: the replies ended the wait, not a limit
    EXPECT_EQ(session().pendingCount(), 0u);
}

TEST_F(LoadEndTest, AnIncludeThatNeverAnswersHoldsNothingUp) {
    form->settings.LoadEndJS = "pending.js";
    std::ofstream(form->folders.IncludeDir + "pending.js", std::ios::binary) << "new Promise(() => {});";
    silent = {"new Promise"};
    releaseAfter = 7;
    Load();
    EXPECT_EQ(host.gridShows, 1);
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(host.now, 0u);
    EXPECT_EQ(session().pendingCount(), 0u);
}

TEST_F(LoadEndTest, AFailingFirstDiagnosticStillSkipsTheTable) {
    failing = "console.log('[OnLoad start]";
    releaseAfter = 7;
    Load();
    EXPECT_TRUE(host.loggedPrefix("OnLoadEventFired Error: JS exception: "));
    EXPECT_EQ(host.gridShows, 0);
    EXPECT_EQ(advances, 0);
    EXPECT_TRUE(form->runner.stepBusy);
    EXPECT_EQ(session().pendingCount(), 0u);
}

TEST_F(LoadEndTest, DiagnosticsThatNeverAnswerWaitTheirGraceAndNoLonger) {
    silent = {"console.log("};
    releaseAfter = 5;  // the seed's and the snapshot's
    Load();
    EXPECT_EQ(host.gridShows, 1);
    EXPECT_EQ(host.now, 250u);
    EXPECT_EQ(advances, 1);
}

}  // namespace
}  // namespace gs
