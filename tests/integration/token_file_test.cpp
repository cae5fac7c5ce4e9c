// token.txt across runs: a file that nothing changed survives a start and a close of the real
// program byte for byte, and tokens changed while running survive a SIGKILL once the save after
// the change has run.
#include "app/form.h"
#include "app/system_platform.h"
#include "base/text.h"
#include "native/token_store.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/loop_host.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace gs {
namespace {

std::string ConfigWithoutBrowser(const test::TempDir& home) {
    return "[Browser]\r\nChromeExe=" + home.file("no-such-browser") + "\r\nPort=" +
           std::to_string(test::FreePort()) + "\r\nShowBrowserWindow=0\r\nSaveLog=1\r\n[HTTPServer]\r\nPort=" +
           std::to_string(test::FreePort()) + "\r\n";
}

TEST(TokenFile, AFileNothingChangedKeepsItsBytes) {
    test::TempDir home;
    test::WriteTextFile(home.file("config.ini"), ConfigWithoutBrowser(home));
    // Hand-written without a byte-order mark, partly in a legacy 8-bit encoding (Latin-1 "café"),
    // which reads as U+FFFD: writing the store back would destroy it.
    const std::string lines = "tok_name=値は日本語です\r\n"
                              "tok_legacy=caf\xE9\r\n"
                              "line without equals sign\r\n"
                              "\r\n"
                              "Other=a=b　全角空白\r\n"
                              "tok_empty=\r\n";
    test::WriteTextFile(home.file("token.txt"), lines);
    {
        test::GridscopeProcess program(home.path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (program.logText().find("CDP初期化に失敗しました") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(program.logText().find("HTTPServer:Active"), std::string::npos) << program.logText();
        const int status = program.stop(std::chrono::seconds(15));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    }
    EXPECT_EQ(ReadFileBytes(home.file("token.txt")).value_or("<missing>"), lines);
}

// Runs a program session in a child process that changes tokens, lets the save after the change
// happen and then waits to be killed.
pid_t StartChangingTokens(const std::string& home, int readyFd) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    test::LoopHost host;
    SystemPlatform platform;
    Form form(host, platform, home);
    host.onMessage = [&](int m, int w, std::string t) { form.HandleMessage(m, w, std::move(t)); };
    host.onTimer = [&](TimerId id) { form.HandleTimer(id); };
    form.Construct();
    SetTokenValue(form.tokens.get(), "tok_old", "");  // removed
    SetTokenValue(form.tokens.get(), "tok_new", "新しい値");
    SetTokenValue(form.tokens.get(), "tok_KEPT", "2");
    host.runUntil([] { return false; }, 1500);
    [[maybe_unused]] const auto n = ::write(readyFd, "r", 1);
    host.runUntil([] { return false; }, 60000);
    ::_exit(0);
}

TEST(TokenFile, TokensChangedWhileRunningSurviveAKillAfterTheSave) {
    test::TempDir home;
    test::WriteTextFile(home.file("config.ini"), ConfigWithoutBrowser(home));
    test::WriteTextFile(home.file("token.txt"), "tok_kept=1\r\ntok_old=x\r\n");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = StartChangingTokens(home.path(), fds[1]);
    ASSERT_GT(pid, 0);
    pollfd ready{fds[0], POLLIN, 0};
    const bool saved = ::poll(&ready, 1, 20000) == 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(saved) << "the child never got past its changes";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(ReadFileBytes(home.file("token.txt")).value_or("<missing>"),
              "\xEF\xBB\xBFtok_KEPT=2\r\ntok_new=新しい値\r\n");
    test::LoopHost host;
    SystemPlatform platform;
    test::WriteTextFile(home.file("config.ini"), ConfigWithoutBrowser(home));
    Form restarted(host, platform, home.path());
    restarted.Construct();
    EXPECT_EQ(GetTokenValue(restarted.tokens.get(), "tok_new"), "新しい値");
    EXPECT_EQ(GetTokenValue(restarted.tokens.get(), "tok_kept"), "2");
    EXPECT_EQ(GetTokenValue(restarted.tokens.get(), "tok_old"), "");
}

}  // namespace
}  // namespace gs
