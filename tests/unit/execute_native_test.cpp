/*
 * Tests ExecuteNative, which reads a command text of name=value pairs and carries out one native
 * action. The actions include storing tokens, logging, CDP page input, desktop key strokes,
 * clipboard text, SQL scripts and includes. NativeEnv bundles the host, the token store reached
 * through tokensPtr_, the folders, fakes for page and desktop input, and two callbacks that record
 * SQL scripts and include names. Each run is judged by the log lines after the two start lines,
 * the memo text, the page calls and the key strokes. SplitField and the pair-list helpers are
 * tested first.
 */
#include "native/execute_native.h"

#include "base/folders.h"
#include "base/log.h"
#include "native/command_text.h"
#include "native/token_store.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_native.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace gs {
namespace {

using Strings = std::vector<std::string>;

// An index past the last field gives an empty string, and empty fields count. Line breaks stay
// inside a field, and "<br_n />" becomes LF, so "a<br_n />b" gives "a\nb".
TEST(SplitField, TakesOneFieldAndKeepsLineBreaksInside) {
    struct Case {
        const char* text;
        std::size_t index;
        const char* field;
    };
    const Case cases[] = {
        {"a|b|c", 0, "a"},         {"a|b|c", 2, "c"},         {"a|b|c", 3, ""},
        {"a|b|", 2, ""},           {"", 0, ""},               {"", 1, ""},
        {"a\r\nb|c", 0, "a\r\nb"}, {"a\nb|c", 0, "a\nb"},     {"x|a\nb", 1, "a\nb"},
        {"||z", 2, "z"},           {"a<br_n />b|c", 0, "a\nb"},  // the protecting marker is not escaped
    };
    for (const Case& c : cases) EXPECT_EQ(SplitField(c.text, "|", c.index), c.field) << c.text << " #" << c.index;
}

// Splits at "&", CR, LF and CRLF and drops the empty entry after the trailing "&". PairValue
// ignores case and returns the first match, so "A" gives 1, not 5. A pair without "=" has an empty
// name, so "c" finds nothing.
TEST(PairList, SplitsAtAmpersandsAndLineBreaksAndLooksNamesUpWithoutCase) {
    const Strings pairs = BuildPairList("a=1&B=2=3\r\nc\nd=4\re=&a=5&");
    EXPECT_EQ(pairs, (Strings{"a=1", "B=2=3", "c", "d=4", "e=", "a=5"}));
    EXPECT_EQ(PairValue(pairs, "b"), "2=3");
    EXPECT_EQ(PairValue(pairs, "A"), "1");
    EXPECT_EQ(PairValue(pairs, "c"), "");
    EXPECT_EQ(PairValue(pairs, ""), "");
    EXPECT_EQ(PairName("=x"), "");
    EXPECT_EQ(PairName("x"), "");
}

// Counts processMessages calls but still forwards them, so posted messages are delivered during a
// run.
class RecordingHost : public test::FakeHost {
public:
    Strings lines;
    int pumps = 0;
    void setStatusText(const std::string& text) override { lines.push_back(text); }
    void processMessages() override {
        ++pumps;
        FakeHost::processMessages();
    }
};

class ExecuteNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders end with "/", so file names are appended directly.
        folders_.AppDir = root_ + "/";
        folders_.IncludeDir = root_ + "/include/";
        std::filesystem::create_directories(folders_.IncludeDir);
        SetLogHost(&host_);
    }
    void TearDown() override { SetLogHost(nullptr); }
    // The log lines after "ExecuteNative - START" and the command text.
    Strings run(const std::string& text) {
        host_.lines.clear();
        ExecuteNative(env_, text);
        // Without the two start lines the raw lines are returned, which avoids indexing past the
        // end.
        EXPECT_GE(host_.lines.size(), 2u);
        if (host_.lines.size() < 2) return host_.lines;
        EXPECT_EQ(host_.lines[0], "ExecuteNative - START");
        EXPECT_EQ(host_.lines[1], text);
        return Strings(host_.lines.begin() + 2, host_.lines.end());
    }
    void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    test::TempDir dir_;
    // Initialised from dir_, which is declared just above and so is already constructed.
    const std::string root_ = dir_.path();
    Folders folders_;
    RecordingHost host_;
    TokenList tokens_;
    // env_ reaches the store through this pointer, so setting it to null withdraws the store
    // mid-run.
    TokenList* tokensPtr_ = &tokens_;
    test::RecordingPageInput page_;
    test::FakeDesktop desktop_;
    Strings sqlScripts_, includes_;
    // The SQL callback records each script and returns 0; the include callback records each file
    // name.
    NativeEnv env_{host_, tokensPtr_, folders_, page_, desktop_,
                   [this](const std::string& s) {
                       sqlScripts_.push_back(s);
                       return 0;
                   },
                   [this](const std::string& f) { includes_.push_back(f); }};
};

// Matches the display timestamp down to milliseconds, so expectations do not depend on the clock.
const std::regex kStamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3})");

// Replaces the timestamps of the fall-through display by "<ts>".
std::string Unstamp(const std::string& text) { return std::regex_replace(text, kStamp, "<ts>"); }

// The gate needs a known name in its exact case, or the tok_value marker anywhere. Dispatch then
// matches names without case, so "savelog1" only runs once "cmd" has opened the gate. Text that no
// action takes falls through to a display of "<ts> text" in the log and "<ts>\r\ntext" in the
// memo. This includes an empty SaveLog1 value, a SetToken other than 1, and execSQL without a
// script.
TEST_F(ExecuteNativeTest, GateOrderConversionsAndDisplayAsATable) {
    SetTokenValue(&tokens_, "tok_a", "A");
    struct Case {
        std::string text;
        Strings logs = {};       // after the two start lines, timestamps as <ts>
        std::string memo = {};   // "Memo1" when untouched
        Strings pageCalls = {};
        Strings strokes = {};
    };
    // The memo text that malformed arguments leave behind.
    const std::string err = "err\r\n\r\n";
    // CDP_MouseClick needs two integers. CDP_KeyEvent needs five fields, the last two signed
    // integers, with "+2" read as 2. "<br>" becomes CRLF before logging, while "***" becomes "#"
    // and "<#tok_a>" becomes the token value only for the inserted text. ExecTimerScriptFile1 logs
    // its first three fields. Browser2Close logs an empty value.
    const Case cases[] = {
        {"hello=1", {}, "Memo1"},
        {"savelog1=x", {}, "Memo1"},  // the gate sees letter case, the dispatch does not
        {"cmd=1&savelog1=x", {"ExecuteNative - SaveLog1=x", "x"}, "Memo1"},
        {"tok_value=abc", {"<ts> tok_value=abc"}, "<ts>\r\ntok_value=abc"},
        {"x=tok_value", {"<ts> x=tok_value"}, "<ts>\r\nx=tok_value"},  // a marker inside a value opens the gate
        {"SaveLog1=a&LoadFromFile1=b", {"ExecuteNative - LoadFromFile1=b"}, "Memo1"},
        {"SaveLog1=a=b", {"ExecuteNative - SaveLog1=a=b", "a=b"}, "Memo1"},
        {"SaveLog1=&cmd=x", {"<ts> SaveLog1=&cmd=x"}, "<ts>\r\nSaveLog1=&cmd=x"},
        {"cmd=execSQL", {"ExecuteNative - cmd=execSQL: no SQL script was given", "<ts> cmd=execSQL"},
         "<ts>\r\ncmd=execSQL"},
        {"CDP_MouseClick=120|240", {"ExecuteNative - CDP_MouseClick=120|240"}, "Memo1", {"click 120,240"}},
        {"CDP_MouseClick=10|y", {"ExecuteNative - CDP_MouseClick=10|y"}, err},
        {"CDP_MouseClick=10", {"ExecuteNative - CDP_MouseClick=10"}, err},
        {"CDP_KeyEvent=keyDown|a|KeyA|65", {"ExecuteNative - CDP_KeyEvent=keyDown|a|KeyA|65"}, err},
        {"CDP_KeyEvent=keyDown|a|KeyA|65|0", {"ExecuteNative - CDP_KeyEvent=keyDown|a|KeyA|65|0"}, "Memo1",
         {"key keyDown|a|KeyA|65|0"}},
        {"CDP_KeyEvent=keyDown|a<br>b|KeyA|-65|+2", {"ExecuteNative - CDP_KeyEvent=keyDown|a\r\nb|KeyA|-65|+2"},
         "Memo1", {"key keyDown|a\r\nb|KeyA|-65|2"}},
        {"CDP_InsertText=a***b<br><#tok_a>", {"ExecuteNative - CDP_InsertText=a***b\r\n<#tok_a>"}, "Memo1",
         {"insert a#b\r\nA\r\n"}},
        // An earlier row wins over a later one whatever their order in the text.
        {"CDP_KeyEvent=x&CDP_MouseClick=1|2", {"ExecuteNative - CDP_MouseClick=1|2"}, "Memo1", {"click 1,2"}},
        {"execScript008=1|x", {"ExecuteNative - execScript008=1|x"}, err},
        {"execScript005=1|2", {"ExecuteNative - execScript005=1|2"}, "Memo1"},
        {"execScript009=1", {"ExecuteNative - execScript009=1"}, "Memo1", {},
         {"Shift down, U down +20ms, U up, Shift up"}},
        {"execScript011=1", {"ExecuteNative - execScript011=1"}, "Memo1", {}, {"KP_Decimal down +100ms, KP_Decimal up"}},
        {"execScript012=a<br>b", {"ExecuteNative - execScript012=a\r\nb"}, "Memo1", {},
         {"BackSpace down +100ms, BackSpace up"}},
        {"Browser2Close=x", {"ExecuteNative - Browser2Close="}, "Memo1"},
        {"ExecTimerScriptFile1=a|b|c|d",
         {"ExecuteNative - ExecTimerScriptFile1=a|b|c|d", "ExecuteNative - ExecTimerScriptFile1=a|b|c|d a|b|c"},
         "Memo1"},
        {"SetToken=2&tok_b=1", {"<ts> SetToken=2&tok_b=1"}, "<ts>\r\nSetToken=2&tok_b=1"},
    };
    for (const Case& c : cases) {
        // Reset before each case, so "Memo1" afterwards shows the memo was left untouched.
        host_.memoText = "Memo1";
        page_.calls.clear();
        desktop_.strokes.clear();
        Strings logs = run(c.text);
        for (std::string& line : logs) line = Unstamp(line);
        EXPECT_EQ(logs, c.logs) << c.text;
        EXPECT_EQ(Unstamp(host_.memoText), c.memo) << c.text;
        EXPECT_EQ(page_.calls, c.pageCalls) << c.text;
        EXPECT_EQ(desktop_.strokes, c.strokes) << c.text;
    }
    // No case in the table stored a token; SetToken=2 only fell through.
    EXPECT_EQ(tokens_.lines(), Strings{"tok_a=A"});
}

// Only names starting with lower-case "tok_" are stored, so b and TOK_c are skipped. The repeated
// tok_a stores the first tok_a's value. The five lines give five message pumps, and the log line
// shows the pairs joined with CRLF.
TEST_F(ExecuteNativeTest, SetTokenStoresOnlyTokNamesAndPumpsOncePerLine) {
    const Strings logs = run("SetToken=1&tok_a=1&b=2&TOK_c=3&tok_a=9");
    EXPECT_EQ(logs, Strings{"ExecuteNative - SetToken=SetToken=1\r\ntok_a=1\r\nb=2\r\nTOK_c=3\r\ntok_a=9\r\n"});
    EXPECT_EQ(tokens_.lines(), Strings{"tok_a=1"});  // the first tok_a's value, for both tok_a lines
    EXPECT_EQ(host_.pumps, 5);

    // The window closes while the loop handles its messages: the store is gone, nothing is stored.
    host_.onMessage = [this](int, int, std::string) { tokensPtr_ = nullptr; };
    // The posted message is delivered by a pump inside the loop, and its handler nulls tokensPtr_
    // before tok_b could be stored.
    host_.postMessage(WM_CLOSE);
    run("SetToken=1&tok_b=2");
    EXPECT_EQ(tokens_.lines(), Strings{"tok_a=1"});
}

// Clipboard1SetText turns "[br]" into CRLF but leaves "<br>". execScript010 asks the host once to
// bring its window to the front. execScript passes the file name to the include callback.
TEST_F(ExecuteNativeTest, ClipboardFrontAndIncludeReachTheirServices) {
    run("Clipboard1SetText=a[br]b<br>c");
    EXPECT_EQ(host_.clipboard, "a\r\nb<br>c");
    run("execScript010=1");
    EXPECT_EQ(host_.frontRequests, 1);
    EXPECT_EQ(run("execScript=page.js"), Strings{"ExecuteNative - execScript=page.js"});
    EXPECT_EQ(includes_, Strings{"page.js"});
}

// The include folder is searched before the program folder, so its a.sql wins. The BOM is dropped
// and every line ends with CRLF. A missing file passes an empty script. Names that leave the
// folders, or that link outside them, are refused with a log line.
TEST_F(ExecuteNativeTest, SqlFileIsFoundInIncludeThenProgramFolderAndRefusedOutsideThem) {
    writeFile(folders_.IncludeDir + "a.sql", "\xEF\xBB\xBFselect 1;\nselect 2;");
    writeFile(folders_.AppDir + "a.sql", "shadowed;");
    writeFile(folders_.AppDir + "b.sql", "select 3;\r\n");
    // Written beside the temporary folder, outside both searched folders.
    writeFile(root_ + "/../gs_secret.sql", "secret;");
    run("execSQLFile=a.sql");
    run("execSQLFile=b.sql");
    run("execSQLFile=missing.sql");
    EXPECT_EQ(sqlScripts_, (Strings{"select 1;\r\nselect 2;\r\n", "select 3;\r\n", ""}));

    std::filesystem::create_symlink(root_ + "/../gs_secret.sql", folders_.IncludeDir + "link.sql");
    for (const std::string name : {"../gs_secret.sql", "/etc/passwd", "include/../../x.sql", "link.sql"}) {
        const Strings logs = run("execSQLFile=" + name);
        // Two lines: the command echo, then the refusal.
        ASSERT_EQ(logs.size(), 2u) << name;
        EXPECT_EQ(logs[1], "ExecuteNative - execSQLFile refused: " + name +
                               " is not a file name inside the program folder");
    }
    // Still three scripts, so no refused name reached the callback.
    EXPECT_EQ(sqlScripts_.size(), 3u);
    // Removed by hand because it lies outside the temporary folder that cleans itself up.
    std::filesystem::remove(root_ + "/../gs_secret.sql");

    // Without a SQL callback, the file is not run and a database-unavailable line is logged
    // instead.
    env_.executeSql = nullptr;
    EXPECT_EQ(run("execSQLFile=b.sql"),
              (Strings{"ExecuteNative - execSQLFile=b.sql", "ExecuteNative - execSQLFile: the database is not available"}));
}

// The exception from the page send is caught. The command's log line was already written, and the
// memo then gets the error text.
TEST_F(ExecuteNativeTest, AFailingPageSendShowsTheErrorAfterItsLogLine) {
    class FailingPage : public test::RecordingPageInput {
        void SendMouseClick(int, int) override { throw std::runtime_error("WinHttpWebSocketSend failed"); }
    } failing;
    // Null callbacks are accepted when the command does not use them.
    NativeEnv env{host_, tokensPtr_, folders_, failing, desktop_, nullptr, nullptr};
    host_.lines.clear();
    ExecuteNative(env, "CDP_MouseClick=1|2");
    EXPECT_EQ(host_.lines, (Strings{"ExecuteNative - START", "CDP_MouseClick=1|2", "ExecuteNative - CDP_MouseClick=1|2"}));
    EXPECT_EQ(host_.memoText, "err\r\n\r\n");
}

}  // namespace
}  // namespace gs
