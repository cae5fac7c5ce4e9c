/*
 * Checks two readers of config.ini. ReadPortSetting returns a port in 1-65535. It falls back to
 * the given default for text the ini reader does not take as an integer. It throws a runtime_error
 * naming file, section, key and value as written for an integer outside the range. ReadQuitSetting
 * gives the quit value under [browser], or 0 for a missing file or a folder.
 */
#include "base/setting_checks.h"

#include "base/ini_file.h"
#include "tests/fakes/scratch_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace gs {
namespace {

TEST(ReadPortSetting, RefusesWhatWouldWrap) {
    test::ScratchDir dir;
    struct Case {
        std::string value;
        int port;  // 0: refused
        std::string shown;
    };
    // 0xFFFF is read as hex 65535. 74301 is 65536 + 8765, so cutting it to 16 bits would yield the
    // first case's port; it is refused instead.
    const Case cases[] = {
        {"8765", 8765, ""},       {"0xFFFF", 65535, ""}, {"1", 1, ""},
        {"abc", 9222, ""},        // not a number: the default, as ever
        {"65536", 0, "65536"},    {"74301", 0, "74301"}, {"0", 0, "0"}, {"-1", 0, "-1"},
        {"4294976518", 9222, ""},  // wider than 32 bits: no integer to the reader, so the default
    };
    for (const Case& c : cases) {
        dir.write("config.ini", "[HTTPServer]\r\nPort=" + c.value + "\r\n");
        const IniFile ini(dir.file("config.ini"));
        if (c.port != 0) {
            EXPECT_EQ(ReadPortSetting(ini, "HTTPServer", "Port", 9222), c.port) << c.value;
            continue;
        }
        // A refused value must throw; the expected message repeats the value exactly as the file
        // spells it.
        try {
            ReadPortSetting(ini, "HTTPServer", "Port", 9222);
            ADD_FAILURE() << c.value << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "config.ini: [HTTPServer] Port=" + c.shown + " is outside 1-65535");
        }
    }
}

TEST(ReadQuitSetting, ReadsQuitOrZero) {
    test::ScratchDir dir;
    // A missing file gives 0.
    EXPECT_EQ(ReadQuitSetting(dir.file("config.ini")), 0);
    dir.write("config.ini", "[browser]\r\nquit = 1\r\n");
    EXPECT_EQ(ReadQuitSetting(dir.file("config.ini")), 1);
    EXPECT_EQ(ReadQuitSetting(dir.path()), 0);  // a folder is no file
}

}  // namespace
}  // namespace gs
