/*
 * Tests Form construction, closing, and the Go and Show handlers against fake host and platform
 * objects in a fresh temporary program folder. Construction runs in steps: it creates the folders,
 * reads or completes config.ini, opens the daily log files, loads tokens and commands, connects a
 * configured database and starts the HTTP server last. The first failing step logs "TForm1 - Error
 * ..." and leaves the later ones undone. FormClose writes token.txt first; if that fails, the
 * position write and browser close are skipped.
 */
#include "app/form.h"

#include "base/log.h"
#include "base/text.h"
#include "browser/browser_args.h"
#include "browser/executable_search.h"
#include "cdp/session.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace gs {
namespace {

namespace fs = std::filesystem;

class RecordingPlatform : public test::FakePlatform {
public:
    // Records the address and port the server is asked to listen on, then defers to the fake.
    std::unique_ptr<Service> startHttpServer(Host& h, const std::string& address, int port,
                                             CommandTarget& target) override {
        serverAddress = address + ":" + std::to_string(port);
        return FakePlatform::startHttpServer(h, address, port, target);
    }
    std::string serverAddress;
};

class FormStartup : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLog();
        char tmpl[] = "/tmp/gs_form_unit_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // The log host is installed before any Form exists, so construction lines are recorded.
        SetLogHost(&host_);
    }
    void TearDown() override {
        // Detaches logging before the form is destroyed, so nothing logs into a host being torn
        // down, and removes the folder last.
        SetLogHost(nullptr);
        form_.reset();
        ResetLog();
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // Unreadable files read as "<missing>", so a missing file shows up plainly in a failed
    // comparison.
    std::string Read(const std::string& name) const { return ReadFileBytes(Path(name)).value_or("<missing>"); }
    std::string DayLog() const { return "log/" + DayStamp() + ".txt"; }
    std::string DayData() const { return "log/" + DayStamp() + "_data.txt"; }

    // The message and timer hooks are set before Construct, so anything delivered during
    // construction reaches this form. Assigning form_ destroys any previous form.
    Form& Start() {
        form_ = std::make_unique<Form>(host_, platform_, dir_);
        host_.onMessage = [this](int m, int w, std::string t) { form_->HandleMessage(m, w, std::move(t)); };
        host_.onTimer = [this](TimerId id) { form_->HandleTimer(id); };
        form_->Construct();
        return *form_;
    }
    Form& Start(const std::string& config) {
        Write("config.ini", config);
        return Start();
    }
    test::FakeSocket& UseSocket() {
        auto socket = std::make_unique<test::FakeSocket>();
        test::FakeSocket& s = *socket;
        // The adopted socket becomes the session's connection under the given endpoint.
        form_->session.adopt(std::move(socket), "ws://127.0.0.1:9222/devtools/browser/x");
        return s;
    }

    test::RecordingHost host_;
    RecordingPlatform platform_;
    std::string dir_;
    std::unique_ptr<Form> form_;
};

TEST_F(FormStartup, WithoutConfigEverySettingIsItsDefault) {
    Form& form = Start();
    for (const char* folder : {"log", "log_chatgpt", "include", "format", "chrome_profile"})
        EXPECT_TRUE(fs::is_directory(Path(folder))) << folder;
    // Without config.ini, construction writes one that holds only an empty UserAgent.
    EXPECT_EQ(Read("config.ini"), "[Browser]\r\nUserAgent=\r\n");
    EXPECT_TRUE(fs::exists(Path(DayLog())));
    EXPECT_TRUE(fs::exists(Path(DayData())));

    const Settings& s = form.settings;
    EXPECT_EQ(s.ChromeExe, DefaultChromeExe());
    EXPECT_EQ(form.folders.ProfileDir, Path("chrome_profile"));
    EXPECT_EQ(form.folders.LogDir, Path("log/"));
    EXPECT_EQ(s.Port, 9222);
    EXPECT_EQ(s.Timeout, 0);
    EXPECT_EQ(s.ShowBrowserWindow, 1);
    EXPECT_EQ(s.DefaultSleep, 0);
    EXPECT_EQ(s.SaveLog, 0);
    EXPECT_EQ(s.Quit, 0);
    EXPECT_EQ(s.HostName, "");
    EXPECT_EQ(s.BrowserHeight, 600);
    EXPECT_EQ(s.BrowserWidth, 800);
    EXPECT_EQ(form.placement.width, 530);
    EXPECT_EQ(form.placement.height, 170);
    EXPECT_TRUE(form.placement.centred);

    EXPECT_EQ(platform_.serverAddress, "127.0.0.1:8765");
    EXPECT_EQ(host_.lines().back(), "HTTPServer:Active");
    EXPECT_FALSE(host_.loggedPrefix("TForm1 - Error"));
    ASSERT_NE(form.tokens, nullptr);
    EXPECT_TRUE(form.tokens->lines().empty());
    EXPECT_TRUE(form.runner.runner.steps.empty());
    EXPECT_EQ(form.runner.runner.position, -1);
}

TEST_F(FormStartup, SettingsFollowTheIniRules) {
    // Section and key names match in any case, and values are trimmed with quotes removed. A
    // non-number keeps the default (Port=abc gives 9222), while hex is accepted (Timeout=0x10
    // gives 16, and the server Port=0x2407 gives 9223).
    const std::string config =
        "[browser]\r\nCHROMEEXE = \"/opt/my browser/chrome\"\r\nPort=abc\r\nTimeout=0x10\r\nProfileDir=\r\n"
        "SaveLog=1\r\nUserAgent=kept\r\n[HTTPServer]\r\nBindings='127.0.0.2'\r\nPort=0x2407\r\n";
    Form& form = Start(config);
    EXPECT_EQ(form.settings.ChromeExe, "/opt/my browser/chrome");
    EXPECT_EQ(form.settings.Port, 9222);
    EXPECT_EQ(form.settings.Timeout, 16);
    EXPECT_EQ(form.folders.ProfileDir, Path("chrome_profile"));  // an empty value is a missing one
    EXPECT_TRUE(fs::is_directory(Path("chrome_profile")));
    EXPECT_EQ(platform_.serverAddress, "127.0.0.2:9223");
    EXPECT_EQ(Read("config.ini"), config);  // UserAgent present: nothing written
    EXPECT_NE(Read(DayLog()).find(" HTTPServer:Active\r\n"), std::string::npos);
}

TEST_F(FormStartup, ExtraArgsDefaultToTheAutomationSwitchesAndAnEmptyValueGivesNone) {
    const struct {
        const char* config;
        std::string extraArgs;
    } cases[] = {
        {"[Browser]\r\nUserAgent=\r\n", kDefaultExtraArgs},
        {"[Browser]\r\nUserAgent=\r\nExtraArgs=\r\n", ""},
        {"[Browser]\r\nUserAgent=\r\nExtraArgs=--lang=ja\r\n", "--lang=ja"},
    };
    for (const auto& c : cases) {
        Form& form = Start(c.config);
        EXPECT_EQ(form.settings.ExtraArgs, c.extraArgs) << c.config;
        EXPECT_EQ(Read("config.ini"), c.config);  // nothing written
        form_.reset();
    }
}

TEST_F(FormStartup, ANamedProfileFolderIsPassedOnAsItIs) {
    // A ProfileDir that is set is used as given: neither it nor the default folder is created.
    Form& form = Start("[Browser]\nProfileDir=" + Path("elsewhere") + "\n");
    EXPECT_EQ(form.folders.ProfileDir, Path("elsewhere"));
    EXPECT_FALSE(fs::exists(Path("elsewhere")));
    EXPECT_FALSE(fs::exists(Path("chrome_profile")));
}

TEST_F(FormStartup, PositionIsUsedOnlyWithBothTopAndLeft) {
    struct Case {
        const char* position;
        bool centred;
        int top, left, width, height;
    };
    // Top and Left apply only together and turn off centring. Width and Height apply alone and
    // accept hex (0x200 gives 512), and a negative Top is kept.
    const Case cases[] = {
        {"Top=40\nWidth=600\nHeight=300\n", true, 0, 0, 600, 300},
        {"top=40\nLEFT=50\n", false, 40, 50, 530, 170},
        {"Left=50\nTop=-20\nWidth=0x200\n", false, -20, 50, 512, 170},
    };
    for (const Case& c : cases) {
        const Form& form = Start(std::string("[Position]\n") + c.position);
        const WindowPlacement& p = form.placement;
        EXPECT_EQ(p.centred, c.centred) << c.position;
        if (!c.centred) {
            EXPECT_EQ(std::make_pair(p.top, p.left), std::make_pair(c.top, c.left)) << c.position;
        }
        EXPECT_EQ(std::make_pair(p.width, p.height), std::make_pair(c.width, c.height)) << c.position;
        form_.reset();
    }
}

TEST_F(FormStartup, ADatabaseHostIsConnectedBeforeTheServerStarts) {
    // The fake connection is handed out on the first connect, which happens once before the single
    // server start.
    platform_.nextDatabase = std::make_unique<test::FakeSqlConnection>();
    Form& form = Start("[database]\nHostName=127.0.0.1\nDatabase=db\nUserName=u\nPassword=p\n");
    EXPECT_EQ(form.settings.HostName, "127.0.0.1");
    EXPECT_EQ(form.settings.UserName, "u");
    EXPECT_EQ(platform_.databaseConnects, 1);
    EXPECT_EQ(platform_.serverStarts, 1);
    EXPECT_EQ(host_.lines().back(), "HTTPServer:Active");
}

TEST_F(FormStartup, AnUnreachableDatabaseEndsTheStartBeforeTheServer) {
    Start("[database]\nHostName=db\nPassword=p\n");
    // The connect error ends construction, so the server never starts.
    EXPECT_EQ(host_.lines().back(), "TForm1 - Error Can't connect to server on 'db' (111)");
    EXPECT_EQ(platform_.serverStarts, 0);
}

// A failing step ends construction there: the later steps leave no trace.
TEST_F(FormStartup, ReadOnlyConfigWithoutUserAgentEndsTheStart) {
    // A config without UserAgent must be completed, so the read-only file fails that step. Tokens,
    // commands and log files never load, although token.txt and cmd.txt exist.
    Write("config.ini", "[Browser]\r\nSaveLog=1\r\n");
    ::chmod(Path("config.ini").c_str(), 0444);
    Write("token.txt", "tok_a=1\r\n");
    Write("cmd.txt", "https://example.org/\r\n");
    Form& form = Start();
    EXPECT_EQ(host_.lines().back(), "TForm1 - Error " + Path("config.ini") + ": Permission denied");
    EXPECT_EQ(form.tokens, nullptr);
    EXPECT_TRUE(form.runner.runner.steps.empty());
    EXPECT_FALSE(fs::exists(Path(DayLog())));
    EXPECT_FALSE(fs::exists(Path(DayData())));
    EXPECT_EQ(platform_.serverStarts, 0);
    EXPECT_FALSE(host_.logged("HTTPServer:Active"));
    EXPECT_EQ(Read("config.ini"), "[Browser]\r\nSaveLog=1\r\n");

    form.FormClose({1, 2, 3, 4});  // a store that never existed must not empty token.txt
    EXPECT_EQ(Read("token.txt"), "tok_a=1\r\n");
}

TEST_F(FormStartup, FolderThatIsAFileEndsTheStartAtOnce) {
    // A file named log makes the first folder fail, so no later folder or config.ini appears.
    Write("log", "not a folder");
    Form& form = Start();
    EXPECT_EQ(host_.lines().back(), "TForm1 - Error Cannot create folder " + Path("log/") + ": File exists");
    EXPECT_FALSE(fs::exists(Path("log_chatgpt")));
    EXPECT_FALSE(fs::exists(Path("config.ini")));
    EXPECT_EQ(form.tokens, nullptr);
}

TEST_F(FormStartup, ServerThatCannotListenIsTheLastStep) {
    // Only the last step fails, so tokens, the single command line and the day log are all in
    // place.
    platform_.serverFails = true;
    Write("token.txt", "tok_a=1\r\n");
    Write("cmd.txt", "https://example.org/\r\n");
    Form& form = Start();
    EXPECT_EQ(host_.lines().back(), "TForm1 - Error cannot listen on 127.0.0.1:8765");
    EXPECT_FALSE(host_.logged("HTTPServer:Active"));
    ASSERT_NE(form.tokens, nullptr);
    EXPECT_EQ(GetTokenValue(form.tokens.get(), "tok_a"), "1");
    EXPECT_EQ(form.runner.runner.steps.size(), 1u);
    EXPECT_TRUE(fs::exists(Path(DayLog())));
}

TEST_F(FormStartup, CloseWritesTokensAndPositionInOrder) {
    Form& form = Start();
    form.tokens->set("tok_a", "1");
    test::FakeSocket& socket = UseSocket();  // connected, but no page session was attached
    std::vector<std::string> sent;             // the socket is freed when the session closes
    socket.onSend = [&](const std::string& text) { sent.push_back(text); };
    form.FormClose({10, 20, 530, 170});
    // [Position] is appended with Top, Left, Width and Height in that order.
    EXPECT_EQ(Read("config.ini"),
              "[Browser]\r\nUserAgent=\r\n[Position]\r\nTop=10\r\nLeft=20\r\nWidth=530\r\nHeight=170\r\n");
    // The store is rewritten in full, and the form drops it after saving.
    EXPECT_EQ(Read("token.txt"), "\xEF\xBB\xBFtok_a=1\r\n");
    EXPECT_EQ(form.tokens, nullptr);
    // StrGSession1 is empty, so no Browser.close is sent.
    EXPECT_TRUE(sent.empty());

    Start();  // the next start takes the saved place
    EXPECT_FALSE(form_->placement.centred);
    EXPECT_EQ(form_->placement.left, 20);
}

TEST_F(FormStartup, CloseAsksTheBrowserToCloseWhenASessionExists) {
    Form& form = Start();
    test::FakeSocket& socket = UseSocket();
    std::vector<std::string> sent;  // the socket is freed when the session closes
    socket.onSend = [&](const std::string& text) { sent.push_back(text); };
    form.session.StrGSession1 = "S1";
    form.FormClose({0, 0, 530, 170});
    ASSERT_EQ(sent.size(), 1u);
    // The close request uses the fixed id 999001 and no sessionId, and the session is disconnected
    // afterwards.
    EXPECT_EQ(sent[0], R"({"id":999001,"method":"Browser.close"})");
    EXPECT_FALSE(form.session.connected());
}

TEST_F(FormStartup, CloseWithAnUnwritableTokenFileSkipsTheRest) {
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"read-only", [](const std::string& p) {
             std::ofstream(p) << "tok_a=old\r\n";
             ::chmod(p.c_str(), 0444);
         }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    // In both cases token.txt cannot be replaced. The failure is logged under "FormClose - Error",
    // config.ini gets no [Position], and nothing is sent to the browser.
    for (const auto& [name, makeUnwritable] : cases) {
        fs::remove_all(Path("token.txt"));
        fs::remove(Path("config.ini"));
        Form& form = Start();
        makeUnwritable(Path("token.txt"));
        SetTokenValue(form.tokens.get(), "tok_a", "new");  // a store that changed must be saved
        test::FakeSocket& socket = UseSocket();
        form.session.StrGSession1 = "S1";
        form.FormClose({10, 20, 530, 170});
        EXPECT_EQ(Read("config.ini"), "[Browser]\r\nUserAgent=\r\n") << name;
        EXPECT_TRUE(socket.sent.empty()) << name;
        EXPECT_TRUE(host_.loggedPrefix("FormClose - Error " + Path("token.txt"))) << name;
        form_.reset();
    }
}

TEST_F(FormStartup, GoSendsTheAddressAsTypedAndArmsTheTimeout) {
    Form& form = Start("[Browser]\nTimeout=5000\nUserAgent=\n");
    test::FakeSocket& socket = UseSocket();
    form.Button1Click("https://");
    ASSERT_EQ(socket.sent.size(), 1u);
    // Go sends Page.navigate with id 101, an empty sessionId and the address unchanged.
    EXPECT_EQ(socket.sent[0],
              R"({"id":101,"sessionId":"","method":"Page.navigate","params":{"url":"https://"}})");
    EXPECT_TRUE(host_.logged("Go - URL=https://"));
    EXPECT_TRUE(form.runner.stepBusy);
    // The wait timer is armed with the configured Timeout of 5000.
    EXPECT_TRUE(host_.timerEnabled(TimerId::WaitTimer));
    EXPECT_EQ(host_.timerInterval(TimerId::WaitTimer), 5000);
}

TEST_F(FormStartup, GoWithoutAConnectionFailsAndLeavesTheRunnerBusy) {
    Form& form = Start("[Browser]\nTimeout=5000\nUserAgent=\n");
    EXPECT_THROW(
        {
            try {
                // With no adopted socket, the send throws, and the message is checked before the
                // exception is rethrown.
                form.Button1Click("https://example.org/ a");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "WinHttpWebSocketSend failed");
                throw;
            }
        },
        std::runtime_error);
    // stepBusy is set before the send, while the timer is armed only after a successful send, so a
    // failure leaves the runner busy with no timeout.
    EXPECT_TRUE(form.runner.stepBusy);
    EXPECT_FALSE(host_.timerEnabled(TimerId::WaitTimer));
}

TEST_F(FormStartup, ShowStartsTheSessionUntilItIsReady) {
    // With launching disabled, FormShow logs the launch error and then a summary line.
    platform_.launchOk = false;
    Form& form = Start();
    form.FormShow();
    EXPECT_TRUE(host_.logged("Chrome起動に失敗: No such file or directory"));
    EXPECT_EQ(host_.lines().back(), "CDP初期化に失敗しました。ログを確認してください。");

    host_.clearLines();
    // Once the session is ready, FormShow starts nothing and logs nothing.
    form.session.markReady();
    form.FormShow();
    EXPECT_TRUE(host_.lines().empty());
}

}  // namespace
}  // namespace gs
