#pragma once
// A whole program session on Debian's real headless Chromium, without the Qt window: a Form on a
// LoopHost whose InitCDPOnce starts the browser through SystemPlatform, and pages on loopback.
// Start one per test binary (it costs a browser start); the destructor ends everything it started.

#include "app/form.h"
#include "app/system_platform.h"
#include "tests/support/loop_host.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gs::test {

struct LiveSession {
    TempDir home;
    LoopHost host;
    SystemPlatform platform;
    PageServer pages;
    std::unique_ptr<Form> form;
    bool ready = false;  // InitCDPOnce succeeded

    LiveSession();
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Navigates to a served path; true once the program has handled the page's load event.
    bool load(const std::string& path, int timeoutMs);
};

// A test suite whose tests share one LiveSession, started before the first test and ended
// after the last. Suite is the deriving class, so that every suite has its own session.
template <typename Suite>
class LiveSessionSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new LiveSession(); }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(session->ready) << "set-up failed; see the status lines"; }
    Form& form() { return *session->form; }
    LoopHost& host() { return session->host; }

    static inline LiveSession* session = nullptr;
};

}  // namespace gs::test
