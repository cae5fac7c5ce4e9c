#pragma once
// A Form on the fake window and platform, in a fresh program folder, with every log line kept.
// Shared by the unit tests of the CDP session, dispatch and evaluation.

#include "app/form.h"
#include "base/log.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gs::test {

// FakeHost keeps only the last status text; these tests need the whole sequence of log lines.
// The reader thread started by set-up logs too, hence the lock.
class RecordingHost : public FakeHost {
public:
    void setStatusText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        FakeHost::setStatusText(text);
        lines_.push_back(text);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int count(const std::string& line) const {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    bool logged(const std::string& line) const { return count(line) > 0; }
    bool loggedPrefix(const std::string& prefix) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    void clearLines() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLog();
        char tmpl[] = "/tmp/gs_cdp_unit_XXXXXX";
        dir = mkdtemp(tmpl);
        SetLogHost(&host);
        form = std::make_unique<Form>(host, platform, dir);
        host.onMessage = [this](int m, int w, std::string t) { form->HandleMessage(m, w, std::move(t)); };
        host.onTimer = [this](TimerId id) { form->HandleTimer(id); };
        form->Construct();
        host.clearLines();
        host.memo.clear();
    }
    void TearDown() override {
        SetLogHost(nullptr);
        form.reset();  // stops the reader before the socket it reads goes away
        ResetLog();
        std::filesystem::remove_all(dir);
    }
    // Makes a scripted socket the session's connection.
    FakeSocket& UseSocket() {
        auto socket = std::make_unique<FakeSocket>();
        FakeSocket& s = *socket;
        form->session.adopt(std::move(socket), "ws://127.0.0.1:9222/devtools/browser/x");
        return s;
    }

    RecordingHost host;
    FakePlatform platform;
    std::string dir;
    std::unique_ptr<Form> form;
    CdpSession& session() { return form->session; }
};

}  // namespace gs::test
