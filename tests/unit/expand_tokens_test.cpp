/*
 * Checks ExpandTokens, which replaces each <#name> tag in a text with the value a TokenList holds
 * for that name. The output normally ends with an added CR LF. The tests cover a table of
 * tag-syntax cases, a null store, single-pass substitution, a two-megabyte line and the optional
 * transform callback. The transform receives the tag name, the looked-up value and the literal
 * text since the previous tag. Its return value replaces the tag, and an exception it throws
 * reaches the caller.
 */
#include "native/expand_tokens.h"

#include "native/token_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace gs {
namespace {

// The stored names differ in case from some of the tags below, so the "<#TOK_A><#tok_b>" case
// shows that lookup ignores letter case.
TokenList Store() {
    TokenList list;
    list.loadBytes("tok_a=A\r\nTok_B=\xE5\x80\xA4\r\nplain=P\r\n");
    return list;
}

TEST(ExpandTokens, TagRules) {
    const TokenList store = Store();
    struct Case {
        const char* text;
        const char* expected;
    };
    // Most expectations end with the appended CR LF. The exceptions are a text ending inside an
    // open tag and a text ending in a bare '<', which swallow it. A '<' that starts no tag keeps
    // the '<' but drops the blanks after it, so "a < b" becomes "a <b".
    const Case cases[] = {
        {"", "\r\n"},
        {"x<#tok_a>y", "xAy\r\n"},
        {"<#TOK_A><#tok_b>", "A\xE5\x80\xA4\r\n"},
        {"<#plain>", "P\r\n"},  // loaded names need no "tok_"
        {"[<#missing>]", "[]\r\n"},
        {"<#tok_a param=1>", "A\r\n"},
        {"< \t# tok_a >", "A\r\n"},
        {"<#tok_a x='>' y=\">\">!", "A!\r\n"},
        {"<#tok_a-1>", "A\r\n"},  // the name stops at '-', the rest is parameter text
        {"<b>", "<b>\r\n"},
        {"a < b", "a <b\r\n"},
        {"a <", "a <"},  // the appended CR LF are blanks after a '<' that starts no tag
        {"< <#tok_a>", "<A\r\n"},
        {"<# 1>", "<# 1>\r\n"},  // a name must start with a letter or '_'
        {"<#>", "<#>\r\n"},
        {"<  #", "<#\r\n"},
        {"x <#tok_a y", "x A"},  // no '>': the tag swallows the rest
        {"<#tok_a '>", "A"},     // an unclosed quote hides the '>'
        {"a>b", "a>b\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandTokens(&store, c.text), c.expected) << c.text;
}

TEST(ExpandTokens, NullStoreGivesEmptyValues) {
    EXPECT_EQ(ExpandTokens(nullptr, "a<#tok_a>b"), "ab\r\n");
}

TEST(ExpandTokens, ValuesAreNotExpandedAgain) {
    TokenList store;
    store.loadBytes("tok_a=<#tok_b>\ntok_b=B");
    // The value "<#tok_b>" is copied out as it stands, so a value never triggers a second lookup.
    EXPECT_EQ(ExpandTokens(&store, "<#tok_a>"), "<#tok_b>\r\n");
}

TEST(ExpandTokens, TwoMegabyteSingleLine) {
    const TokenList store = Store();
    std::string text, expected;
    // Each repetition holds a quoted tag and a bare '<' followed by a blank that must be dropped,
    // so both rules are exercised across the whole single line.
    while (text.size() < 2'000'000) {
        text += "var s = a < b ? '<#tok_a>' : \"x\";";
        expected += "var s = a <b ? 'A' : \"x\";";
    }
    EXPECT_EQ(ExpandTokens(&store, text), expected + "\r\n");
}

TEST(ExpandTokens, TransformSeesEachTagWithTheTextSinceThePreviousOne) {
    const TokenList store = Store();
    struct Seen {
        std::string name, value, since;
    };
    std::vector<Seen> seen;
    const std::string out = ExpandTokens(&store, "select '<#tok_a>', <#nope> < x",
        [&](std::string_view name, std::string_view value, std::string_view since) {
            seen.push_back({std::string(name), std::string(value), std::string(since)});
            return "[" + std::string(value) + "]";
        });
    // The unknown tag "nope" still reaches the transform, with an empty value, and its "[]"
    // appears in the output. The text since the previous tag is measured from the end of that tag,
    // so the second call sees "', ".
    EXPECT_EQ(out, "select '[A]', [] <x\r\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "tok_a");
    EXPECT_EQ(seen[0].value, "A");
    EXPECT_EQ(seen[0].since, "select '");
    EXPECT_EQ(seen[1].name, "nope");
    EXPECT_EQ(seen[1].value, "");
    EXPECT_EQ(seen[1].since, "', ");
}

TEST(ExpandTokens, TransformFailurePropagates) {
    const TokenList store = Store();
    // The transform throws on the first tag, and the exception must come out of ExpandTokens
    // unchanged in type.
    EXPECT_THROW(ExpandTokens(&store, "<#tok_a>",
                              [](std::string_view, std::string_view, std::string_view) -> std::string {
                                  throw std::runtime_error("bad value");
                              }),
                 std::runtime_error);
}

}  // namespace
}  // namespace gs
