/*
 * Tests the command file reader. ParseCmdLine turns one line into Steps, ParseCmdText splits a
 * whole text into lines and inserts default pauses, and LoadCmdFile and ReadUtf8TextFile read from
 * disk. Describe flattens a step list into one comparable string. The on-disk tests work in a
 * fresh mkdtemp folder and read the last log line from a FakeHost.
 */
#include "runner/cmd_file.h"

#include "base/host.h"
#include "base/log.h"

#include "tests/fakes/fake_host.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gs {
namespace {

// Each step prints as "kind:text:sleepMs|", with the kind as its integer value. For example,
// "sleep 1500" gives "1::1500|".
std::string Describe(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps)
        out += std::to_string(static_cast<int>(s.kind)) + ":" + s.text + ":" + std::to_string(s.sleepMs) + "|";
    return out;
}

// A default sleep of 0 adds no pause steps, so the result shows only what the line itself
// produced.
std::string Parse(std::string_view line, int defaultSleep = 0) {
    std::vector<Step> steps;
    ParseCmdLine(line, defaultSleep, steps);
    return Describe(steps);
}

TEST(CmdFile, LineRules) {
    struct Case {
        const char* line;
        const char* steps;
    };
    const Case cases[] = {
        {"   # note", ""},
        {"\t \x01", ""},
        {"go #note", "5:go #note:0|"},
        {"HTTPS://Example.com/A b", "0:HTTPS://Example.com/A b:0|"},
        {"  http://x.test/  ", "0:http://x.test/:0|"},
        {"httpx://x", "5:httpx://x:0|"},
        {"Sleep\t1500", "1::1500|"},
        {"SLEEP 1500", "1::1500|"},
        {"sleep \t 1500 \t", "1::1500|"},
        {"sleep", "1::0|"},
        {"sleep 1.5", "1::0|"},
        {"sleep abc", "1::0|"},
        {"sleep $10", "1::16|"},
        {"sleep 0x1F", "1::31|"},
        {"sleep -5", "1::0|"},  // never an unsigned wrap-around into weeks
        {"sleeping 5", "5:sleeping 5:0|"},
        {"include \"my file.js\"", "2:my file.js:0|"},
        {"INCLUDE 'a.js'", "2:a.js:0|"},
        {"include \"", "2:\":0|"},
        {"include a.js\"", "2:a.js\":0|"},
        {"include 'a.js\"", "2:'a.js\":0|"},
        {"include", "2::0|"},
        {"include\t  b.js", "2:b.js:0|"},
        {"document.title = 'x'", "5:document.title = 'x':0|"},
        {"\xE6\x97\xA5\xE6\x9C\xAC()", "5:\xE6\x97\xA5\xE6\x9C\xAC():0|"},
    };
    // Any other line becomes kind 5 with its text unchanged, including non-ASCII text.
    for (const Case& c : cases) EXPECT_EQ(Parse(c.line), c.steps) << c.line;
}

// With a default of 500, a 500 ms pause follows every step that is not itself a sleep, including
// the last one. An explicit sleep gets no extra pause, and a negative default adds none at all.
TEST(CmdFile, DefaultSleepFollowsEveryStepButAPause) {
    EXPECT_EQ(Describe(ParseCmdText("http://a/\r\nsleep 100\r\nrun()\r\n", 500)),
              "0:http://a/:0|1::500|1::100|5:run():0|1::500|");
    EXPECT_EQ(Describe(ParseCmdText("http://a/\nsleep 100", -1)), "0:http://a/:0|1::100|");
}

// CR, LF and CRLF each end a line. A leading BOM is dropped, and blank and comment lines vanish.
// Empty text gives an empty list.
TEST(CmdFile, TextSplitsAtEveryLineEndAndSkipsTheBom) {
    EXPECT_EQ(Describe(ParseCmdText("\xEF\xBB\xBF" "a()\rb()\nc()\r\n\r\n#x\n  \nd()", 0)),
              "5:a():0|5:b():0|5:c():0|5:d():0|");
    EXPECT_EQ(ParseCmdText("", 0).size(), 0u);
}

class CmdFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gs_cmd_XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        dir_ = mkdtemp(tmpl);
        SetLogHost(&host_);
    }
    void TearDown() override {
        SetLogHost(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
    test::FakeHost host_;  // its status bar holds the latest log line
};

// Loading replaces the old steps and rewinds position to -1, even when the file yields no steps.
TEST_F(CmdFileOnDisk, LoadReplacesTheListAndRewinds) {
    StepList list{{Step{StepKind::CallJS, "old", 0}}, 7};
    LoadCmdFile(list, 0, write("cmd.txt", "\xEF\xBB\xBFhttp://a/\r\n# only\r\n"));
    EXPECT_EQ(Describe(list.steps), "0:http://a/:0|");
    EXPECT_EQ(list.position, -1);

    list.position = 3;
    LoadCmdFile(list, 0, write("empty.txt", "# comments only\n"));
    EXPECT_TRUE(list.steps.empty());
    EXPECT_EQ(list.position, -1);
}

// A file that cannot be opened still empties the list, but position keeps its old value. The log
// line quotes the path and appends the system's message.
TEST_F(CmdFileOnDisk, MissingFileIsLoggedAndKeepsThePosition) {
    StepList list{{Step{StepKind::CallJS, "old", 0}}, 2};
    const std::string path = dir_ + "/none.txt";
    LoadCmdFile(list, 500, path);
    EXPECT_TRUE(list.steps.empty());
    EXPECT_EQ(list.position, 2);
    EXPECT_EQ(host_.status, "LoadCmdFile - Error Cannot open file \"" + path + "\". No such file or directory");
}

// The lone invalid byte and the cut-off multi-byte sequence each become one replacement character,
// giving two in all.
TEST_F(CmdFileOnDisk, BrokenUtf8BecomesReplacementCharacters) {
    StepList list;
    LoadCmdFile(list, 0, write("bad.txt", "f('\xFF\xE6\x97')\n"));
    EXPECT_EQ(Describe(list.steps), "5:f('\xEF\xBF\xBD\xEF\xBF\xBD'):0|");
}

// The BOM is dropped and every line, the last included, ends with CRLF. An empty or missing file
// gives an empty string.
TEST_F(CmdFileOnDisk, ReadUtf8TextFileEndsEveryLineWithCrLf) {
    EXPECT_EQ(ReadUtf8TextFile(write("inc.js", "\xEF\xBB\xBF" "a();\nb();\rc();")), "a();\r\nb();\r\nc();\r\n");
    EXPECT_EQ(ReadUtf8TextFile(write("blank.js", "")), "");
    EXPECT_EQ(ReadUtf8TextFile(dir_ + "/missing.js"), "");
}

}  // namespace
}  // namespace gs
