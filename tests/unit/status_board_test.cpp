/*
 * Checks how RunStateOf names the state of a run from runner facts. It also checks how StatusBoard
 * turns each publish (the CDP-ready flag, the runner facts and the URL) into JSON and a one-line
 * summary. The last error set on the board survives later publishes until it is replaced. Broken
 * UTF-8 is repaired so the JSON still parses. Readers on another thread always receive a snapshot
 * from a single publish.
 */
#include "base/status_board.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>

namespace gs {
namespace {

TEST(RunStateOf, NamesWhereTheRunStands) {
    struct Case {
        RunnerFacts facts;  // position, steps, stepBusy, pausing, failed
        const char* state;
    };
    // Each row pairs facts with the expected state. Position -1 with no steps is done, but with
    // steps it is still running. The failed flag wins over stepBusy and over pausing alike.
    const Case cases[] = {
        {{-1, 0, false, false, false}, kRunDone},     // nothing loaded
        {{-1, 3, false, false, false}, kRunRunning},  // loaded, first step not yet taken
        {{0, 3, true, false, false}, kRunWaitingForLoad},
        {{1, 3, false, true, false}, kRunPausing},
        {{2, 3, false, false, false}, kRunRunning},
        {{3, 3, false, false, false}, kRunDone},
        {{7, 3, false, false, false}, kRunDone},  // Advance keeps counting past the end
        // A failure outweighs a flag it left behind: the run does not go on by itself.
        {{0, 3, true, false, true}, kRunResting},
        {{1, 3, false, true, true}, kRunResting},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(RunStateOf(c.facts), c.state) << c.facts.position << "/" << c.facts.steps;
}

TEST(StatusBoard, JsonTellsStateStepAndLastError) {
    StatusBoard board;
    // Position 1 with stepBusy set gives "waiting for load" and busy true. The JSON step is 2
    // here, one more than the position.
    board.publish(true, {1, 4, true, false, false}, "http://127.0.0.1/a");
    nlohmann::json j = nlohmann::json::parse(board.json());
    EXPECT_EQ(j, nlohmann::json::parse(R"({"cdpReady":true,"busy":true,"state":"waiting for load","step":2,"steps":4,
        "position":1,"url":"http://127.0.0.1/a","lastError":""})"));
    EXPECT_EQ(board.summary(), "step 2/4: waiting for load");

    // The error is stored before the publish, and the summary appends it after the state with " -
    // ".
    board.setLastError("Advance - Error net::ERR_NAME_NOT_RESOLVED");
    board.publish(true, {1, 4, false, false, true}, "http://127.0.0.1/a");
    j = nlohmann::json::parse(board.json());
    EXPECT_EQ(j["state"], "resting after a failure");
    EXPECT_EQ(j["busy"], false);
    EXPECT_EQ(j["lastError"], "Advance - Error net::ERR_NAME_NOT_RESOLVED");
    EXPECT_EQ(board.summary(), "step 2/4: resting after a failure - Advance - Error net::ERR_NAME_NOT_RESOLVED");

    // A later publish keeps the error: it stays until something replaces it.
    board.publish(false, {4, 4, false, false, false}, "");
    // At position 4 of 4 the step reads 4, not position plus one, and the state is done.
    j = nlohmann::json::parse(board.json());
    EXPECT_EQ(j["state"], "done");
    EXPECT_EQ(j["step"], 4);
    EXPECT_EQ(j["busy"], false);
    EXPECT_EQ(j["lastError"], "Advance - Error net::ERR_NAME_NOT_RESOLVED");
}

TEST(StatusBoard, BrokenUtf8StillGivesValidJson) {
    StatusBoard board;
    // Default facts and a URL ending in the lone byte 0xFF; that byte and the truncated sequence
    // "\xc3" each become one U+FFFD, so parse does not throw.
    board.publish(false, {}, "http://x/\xff");
    board.setLastError("bad \xc3");
    const nlohmann::json j = nlohmann::json::parse(board.json());
    EXPECT_EQ(j["url"], "http://x/\xEF\xBF\xBD");
    EXPECT_EQ(j["lastError"], "bad \xEF\xBF\xBD");
}

TEST(StatusBoard, ReadersSeeWholeSnapshotsWhileTheMainThreadPublishes) {
    StatusBoard board;
    // The seed already has position equal to steps and the URL equal to the position, so even a
    // snapshot taken before the thread starts passes the check.
    board.publish(true, {0, 0, false, false, false}, "0");
    std::thread main([&] {
        // Every publish keeps position, steps and url equal. A snapshot mixing two publishes would
        // break that equality and count as torn.
        for (int i = 0; i < 20000; ++i) board.publish(true, {i, i, false, false, false}, std::to_string(i));
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const RunStatus s = board.snapshot();
        if (s.runner.position != s.runner.steps || s.url != std::to_string(s.runner.position)) ++torn;
    }
    main.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace gs
