/*
 * Exercises TokenList together with SetTokenValue and GetTokenValue. Only names containing
 * lowercase "tok_" are stored, and lookup ignores case. An empty value removes a line, and only
 * edits, not loads, fire the change callback. Loading decodes UTF-8 or UTF-16 with any line end
 * and repairs bad bytes. Saving writes UTF-8 with a BOM and CR LF. The TokenFile fixture runs load
 * and save against real files in a fresh temporary directory to check when the file is written and
 * when errors throw.
 */
#include "native/token_store.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gs {
namespace {

// A "|" follows each line, so an empty line shows as "||" and line boundaries stay visible.
std::string Bytes(const TokenList& list) {
    std::string all;
    for (const std::string& line : list.lines()) all += line + "|";
    return all;
}

// A byte-order mark and the text in UTF-16 of the given byte order.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    // The BOM is FF FE for little-endian and FE FF for big-endian. Each code unit is split into
    // high and low bytes and written in that order, so 'A' (0x0041) gives 41 00 in little-endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// "tok_A" matches the existing "tok_a" line ignoring case, so it replaces both name and value in
// place. "TOK_A" lacks lowercase "tok_" and is rejected even though that token exists.
TEST(TokenStore, SetTokenValueKeepsPlaceAndTakesTheNewName) {
    TokenList list;
    SetTokenValue(&list, "tok_a", "1");
    SetTokenValue(&list, "tok_b", "x");
    SetTokenValue(&list, "tok_A", "2");
    SetTokenValue(&list, "TOK_A", "3");  // no "tok_" in it: ignored, also for an existing token
    EXPECT_EQ(Bytes(list), "tok_A=2|tok_b=x|");
    EXPECT_EQ(GetTokenValue(&list, "Tok_A"), "2");
}

// Removing "tok_a" deletes its line, yet an empty value for the absent "tok_c" appends "tok_c=".
// Both read back as "".
TEST(TokenStore, EmptyValueRemovesAnExistingLineAndAddsAMissingOne) {
    TokenList list;
    SetTokenValue(&list, "tok_a", "1");
    SetTokenValue(&list, "tok_b", "2");
    SetTokenValue(&list, "tok_a", "");
    SetTokenValue(&list, "tok_c", "");
    EXPECT_EQ(Bytes(list), "tok_b=2|tok_c=|");
    EXPECT_EQ(GetTokenValue(&list, "tok_a"), "");
    EXPECT_EQ(GetTokenValue(&list, "tok_c"), "");
}

TEST(TokenStore, OnlyNamesHoldingLowerCaseTokPrefixAreStored) {
    struct Case {
        const char* name;
        bool stored;
    };
    // "mytok_x" shows the lowercase prefix may sit anywhere in the name, and "tok_" alone
    // qualifies.
    for (const Case& c : {Case{"mytok_x", true}, Case{"tok_", true}, Case{"Tok_x", false},
                          Case{"TOK_X", false}, Case{"x", false}, Case{"", false}}) {
        TokenList list;
        // SetTokenValue returns "" whether the name was stored or rejected.
        EXPECT_EQ(SetTokenValue(&list, c.name, "v"), "");
        EXPECT_EQ(list.lines().size(), c.stored ? 1u : 0u) << c.name;
    }
}

TEST(TokenStore, MissingStoreReadsAsEmpty) {
    // With no list, both calls just return "".
    EXPECT_EQ(SetTokenValue(nullptr, "tok_a", "1"), "");
    EXPECT_EQ(GetTokenValue(nullptr, "tok_a"), "");
}

TEST(TokenStore, LookupTakesTheFirstLineAndIgnoresLinesWithoutEquals) {
    TokenList list;
    // "tok_a" has no '=' and is skipped. "TOK_A=first" matches before "tok_a=second". The value
    // starts after the first '=', so "x=a=b" gives "a=b".
    list.loadBytes("tok_a\r\nTOK_A=first\r\ntok_a=second\r\nx=a=b\r\n");
    EXPECT_EQ(GetTokenValue(&list, "tok_a"), "first");
    EXPECT_EQ(GetTokenValue(&list, "x"), "a=b");
    EXPECT_EQ(GetTokenValue(&list, "missing"), "");
    // Storing goes to the line lookup found, and lookups after the change see the new list.
    SetTokenValue(&list, "tok_A", "");
    // Removing the first match uncovers the later duplicate.
    EXPECT_EQ(GetTokenValue(&list, "tok_a"), "second");
    EXPECT_EQ(Bytes(list), "tok_a|tok_a=second|x=a=b|");
}

TEST(TokenStore, ChangesAreAnnouncedButLoadingIsNot) {
    TokenList list;
    int changes = 0;
    list.setOnChange([&] { ++changes; });
    // Loading replaces the lines silently. Of the three edits, the one for "other" is rejected, so
    // only two changes fire.
    list.loadBytes("tok_a=1\n");
    EXPECT_EQ(changes, 0);
    SetTokenValue(&list, "tok_a", "2");
    SetTokenValue(&list, "other", "2");
    SetTokenValue(&list, "tok_a", "");
    EXPECT_EQ(changes, 2);
}

TEST(TokenStore, LoadsEveryEncodingAndLineEnd) {
    const std::string jp = "\xE5\x80\xA4";  // 値
    struct Case {
        const char* what;
        std::string bytes;
    };
    // All five inputs give the same two lines. A trailing line end adds no empty line, and a
    // missing final line end loses nothing.
    const Case cases[] = {
        {"utf-8 bom, CR LF", "\xEF\xBB\xBFtok_a=" + jp + "\r\ntok_b=2\r\n"},
        {"no bom, LF", "tok_a=" + jp + "\ntok_b=2"},
        {"CR", "tok_a=" + jp + "\rtok_b=2\r"},
        {"utf-16 le", Utf16(u"tok_a=\u5024\r\ntok_b=2", false)},
        {"utf-16 be", Utf16(u"tok_a=\u5024\rtok_b=2\r\n", true)},
    };
    for (const Case& c : cases) {
        TokenList list;
        list.loadBytes(c.bytes);
        EXPECT_EQ(Bytes(list), "tok_a=" + jp + "|tok_b=2|") << c.what;
    }
}

TEST(TokenStore, LoadingKeepsEmptyLinesAndRepairsBrokenText) {
    TokenList list;
    // A byte that starts no sequence and a stray continuation byte: one U+FFFD each.
    list.loadBytes("a=1\r\n\r\nb=\xFF\x82\r\n");
    // The empty middle line is kept as a line of its own.
    EXPECT_EQ(Bytes(list), "a=1||b=\xEF\xBF\xBD\xEF\xBF\xBD|");
    // A surrogate pair becomes one four-byte character; a lone surrogate a replacement character.
    list.loadBytes(Utf16(u"=\U0001F600\xD800", false));
    // This load replaces the earlier lines entirely. The pair D83D DE00 becomes F0 9F 98 80, and
    // the trailing lone D800 becomes EF BF BD.
    EXPECT_EQ(Bytes(list), "=\xF0\x9F\x98\x80\xEF\xBF\xBD|");
}

TEST(TokenStore, SavesUtf8WithBomAndCrLfAfterEveryLine) {
    TokenList list;
    // An empty list saves as the BOM alone.
    EXPECT_EQ(list.saveBytes(), "\xEF\xBB\xBF");
    SetTokenValue(&list, "tok_a", "\xE5\x80\xA4");
    // The embedded "\n" is written as is, so reloading splits the value at it.
    SetTokenValue(&list, "tok_b", "l1\nl2");
    EXPECT_EQ(list.saveBytes(), "\xEF\xBB\xBFtok_a=\xE5\x80\xA4\r\ntok_b=l1\nl2\r\n");
    // After a restart the second line of a value is a line of its own, without a name.
    TokenList reloaded;
    reloaded.loadBytes(list.saveBytes());
    EXPECT_EQ(Bytes(reloaded), "tok_a=\xE5\x80\xA4|tok_b=l1|l2|");
    EXPECT_EQ(GetTokenValue(&reloaded, "tok_b"), "l1");
}

class TokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces XXXXXX in place, giving each test its own directory.
        char tmpl[] = "/tmp/gs_tokens_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/token.txt";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_, path_;
};

TEST_F(TokenFile, MissingFileIsEmptyAndNothingIsWrittenUntilSomethingChanged) {
    TokenList list;
    // Loading a missing file clears the earlier lines and counts as no change, so the save creates
    // nothing.
    list.loadBytes("old=1");
    list.load(path_);
    EXPECT_TRUE(list.lines().empty());
    list.save(path_);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(TokenFile, FileIsRewrittenOnlyAfterAChange) {
    // The byte 0xE9 is not valid UTF-8. The file keeps its bytes until a real change. After that,
    // the save adds a BOM, turns 0xE9 into U+FFFD and the LF into CR LF.
    const std::string legacy = "tok_a=caf\xE9\r\nname=x\n";  // Latin-1, not UTF-8
    std::ofstream(path_, std::ios::binary) << legacy;
    TokenList list;
    list.load(path_);
    SetTokenValue(&list, "plain", "ignored");  // not a token name: no change
    list.save(path_);
    EXPECT_EQ(ReadFileBytes(path_).value_or("<missing>"), legacy);
    EXPECT_FALSE(list.changedSinceSaved());

    SetTokenValue(&list, "tok_b", "1");
    EXPECT_TRUE(list.changedSinceSaved());
    list.save(path_);
    EXPECT_EQ(ReadFileBytes(path_).value_or("<missing>"), "\xEF\xBB\xBFtok_a=caf\xEF\xBF\xBD\r\nname=x\r\ntok_b=1\r\n");
    EXPECT_FALSE(list.changedSinceSaved());
    std::filesystem::remove(path_);
    // No change has happened since the last save, so the deleted file is not recreated.
    list.save(path_);  // saved already: nothing to do
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(TokenFile, UnreadableOrUnwritableFileThrows) {
    std::ofstream(path_) << "a=1\n";
    TokenList list;
    list.set("tok_a", "1");
    // The failed save leaves the changed flag set.
    EXPECT_THROW(list.save(dir_ + "/no/such/dir/token.txt"), std::runtime_error);
    EXPECT_TRUE(list.changedSinceSaved());  // the next save tries again
    // A path below a regular file fails with ENOTDIR, and load throws instead of treating it as
    // missing.
    EXPECT_THROW(list.load(path_ + "/below_a_file"), std::runtime_error)
        << "ENOTDIR is not a missing file";
}

}  // namespace
}  // namespace gs
