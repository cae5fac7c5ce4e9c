// window.external.Quit() from a page ends the real program by itself: the page target is closed,
// the connection shut, token.txt and the window position saved, and no browser is left behind.
#include "base/text.h"
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace gs {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// Calls the bridge as soon as the page has it: first a token, then Quit whatever the first answered.
const char* const kQuitPage = R"html(<!doctype html><title>quit</title><p>bye</p><script>
  const start = setInterval(() => {
    if (!window.external || !window.external.Quit) return;
    clearInterval(start);
    window.external.ExecuteNative('SetToken=1&tok_quit=bye').finally(() => window.external.Quit());
  }, 50);
</script>)html";

TEST(QuitE2e, QuitFromAPageEndsTheProgramAndSavesTokensAndPosition) {
    test::TempDir home;
    test::PageServer pages;
    pages.set("/quit.html", {"text/html; charset=utf-8", kQuitPage});
    test::WriteTextFile(home.file("config.ini"),
                        test::HeadlessConfig(test::FreePort(), "ChromeExe=/usr/bin/chromium\r\nQuit=0\r\n"));
    test::WriteTextFile(home.file("cmd.txt"), pages.url("/quit.html") + "\r\n");
    test::GridscopeProcess program(home.path());
    ASSERT_TRUE(WaitFor([&] { return !program.running(); }, 120s)) << "the program did not end\n" << program.logText();

    const std::string log = program.logText();
    for (const char* line : {" Quit\r\n", " CloseBrowserAndExit - begin\r\n", " CloseBrowserAndExit - send: {\"id\":2001,",
                             " CloseBrowserAndExit - WS closed\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(ReadFileBytes(home.file("token.txt")).value_or("").find("tok_quit=bye\r\n"), std::string::npos);
    EXPECT_NE(ReadFileBytes(home.file("config.ini")).value_or("").find("[Position]"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return test::GridscopeProcess::ProcessesUsing(home.path()).empty(); }, 30s))
        << "the browser outlived the program";
}

}  // namespace
}  // namespace gs
