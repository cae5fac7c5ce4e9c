// The browser-message reader must accept and refuse exactly what the general JSON parser does,
// and give the same values.
#include "cdp/json_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace gs {
namespace {

using nlohmann::json;

void ExpectSameAsGeneralParser(const std::string& text) {
    const json ours = ParseCdpJson(text);
    const json theirs = json::parse(text, nullptr, false);
    ASSERT_EQ(ours.is_discarded(), theirs.is_discarded()) << text;
    if (theirs.is_discarded()) return;
    EXPECT_EQ(ours.dump(), theirs.dump()) << text;
    EXPECT_EQ(ours.type(), theirs.type()) << text;
}

TEST(JsonReaderTest, AgreesWithTheGeneralParser) {
    const char* const cases[] = {
        // values of every kind, nesting, blanks
        R"({"id":3005,"result":{"result":{"type":"string","value":"<p class=\"a\">x</p>\n"}},"sessionId":"S"})",
        " [1, -2, 0, -0, 1.5, -1.25e3, 2E-2, 1e+2, true, false, null, {}, [], \"\"] \r\n",
        R"({"a":{"b":[{"c":[[[]]]}]}})",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1e-400", "-1e-400",
        // escapes, surrogate pairs, raw UTF-8 (Japanese, 4-byte)
        R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u65E5\ud83d\ude00\u0000")",
        "\"日本語 \xF0\x9F\x98\x80 ¥\"",
        // a later member of the same name wins
        R"({"id":1,"id":2})",
        // refused
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1 2]", "01", "-", "1.", ".5", "1e", "+1",
        "tru", "nul", "\"abc", "\"a\\x\"", "\"\\u12G4\"",
        "\"tab\there\"", "\"\x01\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE6\x97\"",
        "\"\xFF\"", "1e400", "{} {}", "[1]x", "\"\\\"",
    };
    for (const char* text : cases) ExpectSameAsGeneralParser(text);
}

TEST(JsonReaderTest, ALongStringWithManyEscapesReadsWhole) {
    std::string page;
    for (int i = 0; i < 20000; ++i) page += "<td class=\"c\">\\" + std::to_string(i) + "\t日本</td>\n";
    const std::string text = json{{"id", 7}, {"value", page}}.dump();
    const json parsed = ParseCdpJson(text);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["value"].get<std::string>(), page);
    EXPECT_EQ(parsed["id"].get<int>(), 7);
}

// Pages produce unpaired surrogates (a string cut inside an emoji); a message holding one must
// still be read, or the page's table and its bridge calls are lost.
TEST(JsonReaderTest, AnUnpairedSurrogateReadsAsTheReplacementCharacter) {
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {R"("\ud83d")", "\xEF\xBF\xBD"},
        {R"("\ude00")", "\xEF\xBF\xBD"},
        {R"("\ud83dA")", "\xEF\xBF\xBD" "A"},
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("x\ud800")", "x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const json parsed = ParseCdpJson(c.text);
        ASSERT_TRUE(parsed.is_string()) << c.text;
        EXPECT_EQ(parsed.get<std::string>(), c.value) << c.text;
    }
    EXPECT_TRUE(ParseCdpJson(R"("\ud83d\u12G4")").is_discarded());  // a broken escape stays an error
}

TEST(JsonReaderTest, OrderedReadingKeepsMembersAndSkipsWhatIsTooDeep) {
    bool tooDeep = true;
    const auto shallow = ParseOrderedJson(R"({"z":1,"a":{"y":[2]}})", 3, tooDeep);
    EXPECT_FALSE(tooDeep);
    EXPECT_EQ(shallow.dump(), R"({"z":1,"a":{"y":[2]}})");
    const std::string deep = R"({"id":"x","params":)" + std::string(100000, '[') + R"("]\"[")" +
                             std::string(100000, ']') + "}";
    const auto skipped = ParseOrderedJson(deep, 256, tooDeep);
    EXPECT_TRUE(tooDeep);
    ASSERT_TRUE(skipped.is_object());
    EXPECT_EQ(skipped["id"], "x");
    EXPECT_TRUE(ParseOrderedJson(R"({"a":[[[[1]]]})", 2, tooDeep).is_discarded());  // still checked: one ] short
}

TEST(JsonReaderTest, DeepNestingIsRefusedWithoutCrashing) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(ParseCdpJson(deep).is_discarded());
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_FALSE(ParseCdpJson(fine).is_discarded());
}

}  // namespace
}  // namespace gs
