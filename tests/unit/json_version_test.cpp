/*
 * Checks ParseWebSocketDebuggerUrl, which returns the webSocketDebuggerUrl member of a
 * /json/version reply body and otherwise throws std::runtime_error with one of three reasons.
 * FailureOf turns the outcome into text, the exception message or 'no failure', so each unusable
 * body is matched against its exact reason.
 */
#include "browser/json_version.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gs {
namespace {

std::string FailureOf(const std::string& body) {
    try {
        ParseWebSocketDebuggerUrl(body);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

TEST(ParseWebSocketDebuggerUrl, ReadsTheMember) {
    EXPECT_EQ(ParseWebSocketDebuggerUrl(R"({"Browser":"Chrome/156","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/ab"})"),
              "ws://127.0.0.1:9222/devtools/browser/ab");
}

TEST(ParseWebSocketDebuggerUrl, UnusableBodiesFailWithTheirReason) {
    EXPECT_EQ(FailureOf("not json"), "Invalid JSON from /json/version");
    EXPECT_EQ(FailureOf(""), "Invalid JSON from /json/version");
    EXPECT_EQ(FailureOf(R"({"webSocketDebuggerUrl":)"), "Invalid JSON from /json/version");
    EXPECT_EQ(FailureOf(R"([{"webSocketDebuggerUrl":"ws://x/"}])"), "JSON root is not an object");
    EXPECT_EQ(FailureOf("\"ws://x/\""), "JSON root is not an object");
    EXPECT_EQ(FailureOf("{}"), "webSocketDebuggerUrl not found");
    // The member name must match with its case, so a capitalised one counts as absent.
    EXPECT_EQ(FailureOf(R"({"WebSocketDebuggerUrl":"ws://x/"})"), "webSocketDebuggerUrl not found");
}

}  // namespace
}  // namespace gs
