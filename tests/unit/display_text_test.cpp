/*
 * Tests how long text is shortened for display. BoundedForDisplay cuts text beyond a byte limit at
 * a character boundary and appends an ellipsis with the full length. StatusLineOf also keeps only
 * the first line. MemoBuffer holds at most a set number of lines, each bounded the same way.
 */
#include "base/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace gs {
namespace {

TEST(DisplayText, ShowsABoundedPrefixWithTheWholeLength) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string bounded, status;
    };
    // The marker is a space, an ellipsis, a space and an opening parenthesis, followed by the byte
    // count of the whole text.
    const std::string ellipsis = " \xE2\x80\xA6 (";
    const Case cases[] = {
        {"short", 8, "short", "short"},
        {"12345678", 8, "12345678", "12345678"},
        {"123456789", 8, "12345678" + ellipsis + "9 bytes)", "12345678" + ellipsis + "9 bytes)"},
        // Never half a character: 日 is three bytes, the cut falls inside the third one.
        {"日本語です", 8, "日本" + ellipsis + "15 bytes)", "日本" + ellipsis + "15 bytes)"},
        // The status bar shows the first line; what it leaves out is noted.
        {"line one\r\nline two", 64, "line one\r\nline two", "line one" + ellipsis + "18 bytes)"},
        {"a\nb", 64, "a\nb", "a" + ellipsis + "3 bytes)"},
        {"\nafter", 64, "\nafter", ellipsis + "6 bytes)"},
        {"", 8, "", ""},
    };
    // A multi-line text always gets the marker in its status line, even when short, because the
    // later lines are left out. "\nafter" gives only the marker.
    for (const Case& c : cases) {
        EXPECT_EQ(BoundedForDisplay(c.text, c.limit), c.bounded) << c.text;
        EXPECT_EQ(StatusLineOf(c.text, c.limit), c.status) << c.text;
    }
}

// Without a limit argument, kDisplayLimit applies. Control bytes are not removed, only cut, and 10
// MiB is reported as 10485760 bytes.
TEST(DisplayText, TenMegabytesOfControlCharactersBecomeFourKilobytes) {
    const std::string huge(10 * 1024 * 1024, '\x01');
    const std::string shown = StatusLineOf(huge);
    EXPECT_EQ(shown, huge.substr(0, kDisplayLimit) + " \xE2\x80\xA6 (10485760 bytes)");
}

// With kDisplayLimit + 10 bytes reported as 4106, the limit is 4096. The fourth line pushes out
// "Memo1". setText splits at CRLF and LF and joins with LF. "err\r\n\r\n" keeps one empty line
// after "err", giving "err\n".
TEST(MemoBuffer, KeepsBoundedLinesAndDropsTheOldest) {
    MemoBuffer memo(3);
    memo.setText("Memo1");
    memo.addLine("CDP WS: ws://127.0.0.1:9222/devtools/browser/x");
    memo.addLine(std::string(kDisplayLimit + 10, 'x'));
    EXPECT_EQ(memo.text(), "Memo1\nCDP WS: ws://127.0.0.1:9222/devtools/browser/x\n" + std::string(kDisplayLimit, 'x') +
                               " \xE2\x80\xA6 (4106 bytes)");
    memo.addLine("[CDP] disconnected");
    EXPECT_EQ(memo.lineCount(), 3u);
    EXPECT_EQ(memo.text().substr(0, 8), "CDP WS: ");

    memo.setText("2024/05/01 13:45:07:089\r\ntok_value=abc");
    EXPECT_EQ(memo.text(), "2024/05/01 13:45:07:089\ntok_value=abc");
    memo.setText("err\r\n\r\n");
    EXPECT_EQ(memo.text(), "err\n");
    memo.setText("");
    EXPECT_EQ(memo.lineCount(), 0u);
}

}  // namespace
}  // namespace gs
