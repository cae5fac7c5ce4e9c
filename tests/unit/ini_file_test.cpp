/*
 * Checks IniFile against files written byte for byte into a fresh temporary folder per test. Reads
 * cover text and integer values with case-insensitive names, quote stripping, the first of
 * duplicate keys, defaults, and values cut at 2047 UTF-16 units. The fixture's Write puts raw
 * bytes at path_, and each test builds IniFile on that path. Read and Entries then inspect the
 * result; Entries shows that nothing but config.ini remains in the folder. The write tests check
 * that untouched lines, edits made after construction and the file mode survive, and that failures
 * leave the file and folder as they were.
 */
#include "base/ini_file.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace gs {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    // mkdtemp fills in the six X's in place and creates the folder, so tmpl must be a writable
    // array. config.ini itself is not created here, which the missing-file test relies on.
    void SetUp() override {
        char tmpl[] = "/tmp/gs_ini_unit_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/config.ini";
    }
    // remove_all also clears the case where config.ini was made a folder, and anything else a test
    // left behind.
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps \r\n exactly as given, so expected texts compare byte for byte. The
    // temporary stream is flushed and closed at the end of the statement.
    void Write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    // '<missing>' tells an absent file apart from an empty one.
    std::string Read() const { return ReadFileBytes(path_).value_or("<missing>"); }
    // Directory order is unspecified, but tests only compare the result with the single name
    // config.ini.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_, path_;
};

// Mixes CRLF and bare LF endings, leading and trailing blanks, quoting variants, a duplicate key,
// malformed numbers and a line without '=', so each read case hits one rule. The HTTPServer
// section shows that keys stay within their own section.
const char* const kConfig =
    "; comment line\r\n"
    "[Browser]\r\n"
    "  chromeexe  =  \"C:\\x y\\chrome.exe\"  \r\n"
    "Port = 0x2407\r\n"
    "Bad=abc\r\n"
    "Single='single'\r\n"
    "Mixed=\"a'\r\n"
    "Inner=a \"b\" c\r\n"
    "Spaced=\" inner blanks \"\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Empty=\r\n"
    "Neg=-5\r\n"
    "Dec=42\r\n"
    "HexUpper=0X1f\r\n"
    "QuotedNumber=\"12\"\r\n"
    "TwoNumbers=1 2\r\n"
    "TooBig=4294967296\r\n"
    "TooLong=12345678901234567890\r\n"
    "NoEquals\r\n"
    "\n"
    "[HTTPServer]\n"
    "Port=8765\n";

TEST_F(IniFileTest, TextValuesFollowTheProfileRules) {
    Write(kConfig);
    const IniFile ini(path_);
    struct Case {
        const char *section, *key, *expected;
    };
    const Case cases[] = {
        {"BROWSER", "ChromeExe", "C:\\x y\\chrome.exe"},  // names ignore case, blanks and quotes go
        {"Browser", "Single", "single"},
        {"Browser", "Mixed", "\"a'"},  // quotes of different kinds do not pair
        {"Browser", "Inner", "a \"b\" c"},
        {"Browser", "Spaced", " inner blanks "},
        {"Browser", "Dup", "first"},
        {"Browser", "Empty", ""},  // present but empty is not the default
        {"httpserver", "PORT", "8765"},
        {"Browser", "Missing", "default"},
        {"Browser", "NoEquals", "default"},
        {"HTTPServer", "Bad", "default"},  // a key of another section
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.valueExists("browser", "EMPTY"));
    // Dup exists only under Browser, so a lookup under HTTPServer must not find it.
    EXPECT_FALSE(ini.valueExists("HTTPServer", "Dup"));
}

TEST_F(IniFileTest, IntegersAreDecimalOrHexAndAnythingElseIsTheDefault) {
    Write(kConfig);
    const IniFile ini(path_);
    struct Case {
        const char* key;
        long long expected;
    };
    // All rows use default 7. Port 0x2407 is 2*4096 + 4*256 + 7 = 9223, and 0X1f is 31. TooBig is
    // 2^32 and TooLong exceeds 64 bits, so both fall back to 7 like non-numeric text. QuotedNumber
    // reads as 12 because the quotes go before conversion.
    const Case cases[] = {
        {"Port", 9223},       {"Bad", 7},         {"Neg", -5},          {"Dec", 42},
        {"HexUpper", 31},     {"QuotedNumber", 12}, {"TwoNumbers", 7},  {"Empty", 7},
        {"TooBig", 7},        {"TooLong", 7},     {"Missing", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.readInteger("Browser", c.key, 7), c.expected) << c.key;
}

// Each emoji is 4 UTF-8 bytes and two units, so 1023 of them make 2046 units. The 1024th would
// need units 2047 and 2048, so it is dropped rather than split. Each kana is 3 bytes and one unit,
// so 2047 of them stay as 6141 bytes. ASCII keeps 2047 bytes.
TEST_F(IniFileTest, TextsAreCutAt2047Utf16Units) {
    std::string emoji;  // each one is a surrogate pair: two units, never split
    for (int i = 0; i < 1100; ++i) emoji += "\xF0\x9F\x98\x80";
    std::string kana;
    for (int i = 0; i < 2100; ++i) kana += "\xE3\x81\x82";
    Write("[A]\nAscii=" + std::string(3000, 'a') + "\nEmoji=" + emoji + "\nKana=" + kana + "\nExact=" +
          std::string(2047, 'b') + "\n");
    const IniFile ini(path_);
    EXPECT_EQ(ini.readString("A", "Ascii", ""), std::string(3000, 'a').substr(0, 2047));
    EXPECT_EQ(ini.readString("A", "Emoji", ""), emoji.substr(0, 1023 * 4));
    EXPECT_EQ(ini.readString("A", "Kana", ""), kana.substr(0, 2047 * 3));
    EXPECT_EQ(ini.readString("A", "Exact", ""), std::string(2047, 'b'));
}

// No file is written, and reading must not create one.
TEST_F(IniFileTest, MissingFileReadsAsDefaults) {
    const IniFile ini(path_);
    EXPECT_EQ(ini.readString("Browser", "ChromeExe", "x"), "x");
    EXPECT_EQ(ini.readInteger("Browser", "Port", 9222), 9222);
    EXPECT_FALSE(ini.valueExists("Browser", "UserAgent"));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, WriteStringKeepsEveryOtherLine) {
    Write("; keep me\r\n[Browser]\r\nPort=1\r\nUserAgent=old\r\n\r\n[Other]\r\nx = 1\r\n");
    IniFile ini(path_);
    ini.writeString("browser", "useragent", "new");  // replaced in place
    ini.writeString("Browser", "Quit", "1");         // appended to its section, before the blank line
    ini.writeString("Position", "Top", "5");         // a new section at the end
    // A replaced key takes the caller's spelling. The new key goes after the section's last key
    // but before its blank line, the new section follows the last line, and every untouched line
    // keeps its CRLF.
    EXPECT_EQ(Read(),
              "; keep me\r\n[Browser]\r\nPort=1\r\nuseragent=new\r\nQuit=1\r\n\r\n[Other]\r\nx = 1\r\n"
              "[Position]\r\nTop=5\r\n");
    EXPECT_EQ(IniFile(path_).readString("Browser", "UserAgent", "?"), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});  // no temporary file left
}

TEST_F(IniFileTest, WriteStringCreatesTheFileAndSection) {
    IniFile ini(path_);
    ini.writeString("Browser", "UserAgent", "");
    // An empty value still writes 'UserAgent=', and a new file uses CRLF endings.
    EXPECT_EQ(Read(), "[Browser]\r\nUserAgent=\r\n");
    EXPECT_TRUE(IniFile(path_).valueExists("Browser", "UserAgent"));
}

// ini was built from the first contents; writeString must start from the file as it is on disk
// when it writes.
TEST_F(IniFileTest, WriteStringKeepsLinesOthersWroteSinceTheRead) {
    Write("[Browser]\r\nPort=1\r\n");
    IniFile ini(path_);
    Write("[Browser]\r\nPort=2\r\nSaveLog=1\r\n");  // the user edits the file while the program runs
    ini.writeString("Position", "Top", "5");
    EXPECT_EQ(Read(), "[Browser]\r\nPort=2\r\nSaveLog=1\r\n[Position]\r\nTop=5\r\n");
}

TEST_F(IniFileTest, WriteStringKeepsTheFileMode) {
    Write("[A]\r\n");
    ::chmod(path_.c_str(), 0600);
    IniFile(path_).writeString("A", "k", "v");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A read-only file stays as it is, also for root, whom permission checks do not stop.
TEST_F(IniFileTest, WriteStringFailsOnAReadOnlyFileAndLeavesNothingBehind) {
    Write("[Browser]\r\nPort=1\r\n");
    ::chmod(path_.c_str(), 0444);
    IniFile ini(path_);
    try {
        ini.writeString("Browser", "UserAgent", "");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        // The message is the path, a colon and the system's text for the error.
        EXPECT_EQ(std::string(e.what()), path_ + ": Permission denied");
    }
    EXPECT_EQ(Read(), "[Browser]\r\nPort=1\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(IniFileTest, WriteStringFailureOnAFolderLeavesNoTemporaryFile) {
    fs::create_directory(path_);  // config.ini is a folder: the rename cannot replace it
    IniFile ini(path_);
    EXPECT_THROW(ini.writeString("Browser", "UserAgent", ""), std::runtime_error);
    // Even though the rename fails, no temporary file may remain next to the folder.
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
    EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace gs
