/*
 * Checks two reply decisions that take parsed JSON and touch nothing else: how a page's JavaScript
 * dialog event is answered and logged, and when a navigate reply counts as a failure. DialogEvent
 * builds an event in the shape DecideDialog reads, with only type, message and defaultPrompt
 * varying.
 */
#include "runner/dialog_policy.h"
#include "runner/navigate_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace gs {
namespace {

using nlohmann::json;

json DialogEvent(const std::string& type, const std::string& message, const std::string& defaultPrompt = "") {
    return {{"method", "Page.javascriptDialogOpening"},
            {"sessionId", "S1"},
            {"params", {{"url", "http://127.0.0.1/"}, {"message", message}, {"type", type},
                        {"hasBrowserHandler", false}, {"defaultPrompt", defaultPrompt}}}};
}

TEST(DecideDialog, HeadlessAcceptsEveryKindAndLogsTypeAndMessage) {
    struct Case {
        json event;
        std::string logLine;
        json answer;
    };
    // A prompt answer carries defaultPrompt as promptText, while the other kinds answer with
    // accept alone. Quotes and line breaks in a message appear escaped inside the quoted log text.
    const Case cases[] = {
        {DialogEvent("alert", "hello"), R"(Dialog accepted: alert "hello")", {{"accept", true}}},
        {DialogEvent("confirm", "Sure?\n\"yes\""), R"(Dialog accepted: confirm "Sure?\n\"yes\"")", {{"accept", true}}},
        {DialogEvent("prompt", "Name?", "Taro"), R"(Dialog accepted: prompt "Name?")",
         {{"accept", true}, {"promptText", "Taro"}}},
        {DialogEvent("beforeunload", ""), R"(Dialog accepted: beforeunload "")", {{"accept", true}}},
        // Whatever shape the event has, the dialog is still answered.
        {json{{"method", "Page.javascriptDialogOpening"}}, R"(Dialog accepted: dialog "")", {{"accept", true}}},
    };
    for (const Case& c : cases) {
        const DialogDecision d = DecideDialog(c.event, true);
        EXPECT_EQ(d.logLine, c.logLine);
        ASSERT_TRUE(d.answer.has_value()) << c.logLine;
        EXPECT_EQ(*d.answer, c.answer);
    }
}

TEST(DecideDialog, VisibleBrowserLeavesItAndLongMessagesAreCut) {
    // With false as the second argument there is no answer at all, so the dialog stays open.
    const DialogDecision visible = DecideDialog(DialogEvent("alert", "hi"), false);
    EXPECT_EQ(visible.logLine, R"(Dialog left for the user: alert "hi")");
    EXPECT_FALSE(visible.answer.has_value());

    // For a 5,000,000-byte message the log line stays under 1100 characters and still states the
    // full size.
    const DialogDecision huge = DecideDialog(DialogEvent("alert", std::string(5'000'000, 'x')), true);
    EXPECT_LT(huge.logLine.size(), 1100u);
    EXPECT_NE(huge.logLine.find("(5000000 bytes)"), std::string::npos);
}

TEST(NavigateFailure, OnlyAnErrorReplyIsAFailure) {
    // Only an error member makes a failure. A message inside it is taken as it stands, an error
    // without a message is dumped as JSON, a string error is used directly, and a non-object reply
    // is no failure.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {json::parse(R"({"id":101,"result":{"frameId":"F","loaderId":"L"}})"), std::nullopt},
        // The browser loads its own error page for these, and that page's load moves the run on.
        {json::parse(R"({"id":101,"result":{"frameId":"F","errorText":"net::ERR_CONNECTION_REFUSED"}})"), std::nullopt},
        {json::parse(R"({"id":101,"error":{"code":-32000,"message":"Cannot navigate to invalid URL"}})"),
         "Cannot navigate to invalid URL"},
        {json::parse(R"({"id":101,"error":{"code":-32602}})"), R"({"code":-32602})"},
        {json::parse(R"({"error":"timeout"})"), "timeout"},
        {json::parse("[1]"), std::nullopt},
    };
    for (const auto& [reply, failure] : cases) EXPECT_EQ(NavigateFailure(reply), failure) << reply.dump();
}

}  // namespace
}  // namespace gs
