/*
 * Checks SplitShellWords against shell word rules. Whitespace separates words. Single quotes keep
 * everything literal. Inside double quotes a backslash escapes only a quote, a backslash or a
 * dollar sign, and leaves \n as two characters. Outside quotes a backslash escapes the next
 * character. Adjacent quoted parts join into one word, and $, * and ~ are left unexpanded.
 */
#include "browser/shell_words.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Words words;
};

class SplitShellWordsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitShellWordsTest, SplitsLikeAShell) {
    const auto words = SplitShellWords(GetParam().text);
    ASSERT_TRUE(words.has_value()) << GetParam().text;
    EXPECT_EQ(*words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitShellWordsTest,
    testing::Values(SplitCase{"", {}}, SplitCase{" \t\n ", {}},
                    SplitCase{"--a  --b\t--c", {"--a", "--b", "--c"}},
                    SplitCase{"--dir='/tmp/my profile'", {"--dir=/tmp/my profile"}},
                    SplitCase{"\"a b\"c 'd'\"e\"", {"a bc", "de"}},
                    SplitCase{R"("x \" \\ \$ \n y")", {R"(x " \ $ \n y)"}},
                    SplitCase{R"('no \escape "here"')", {R"(no \escape "here")"}},
                    SplitCase{R"(a\ b c\'d)", {"a b", "c'd"}},
                    SplitCase{"'' \"\"", {"", ""}},
                    SplitCase{"$HOME *.txt ~", {"$HOME", "*.txt", "~"}},
                    SplitCase{"--lang=日本語 'é'", {"--lang=日本語", "é"}}));

TEST(SplitShellWords, UnfinishedQuotingFails) {
    // An open quote or a trailing backslash gives an empty optional. In the last case the
    // backslash escapes the closing quote, so the quote stays open.
    for (const char* text : {"'open", "\"open", "a\\", "\"esc\\\""}) {
        EXPECT_FALSE(SplitShellWords(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace gs
