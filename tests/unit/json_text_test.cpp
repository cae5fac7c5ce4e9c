#include "base/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace gs {
namespace {

struct EscapeCase {
    std::string in;
    std::string out;
};

TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters) {
    const EscapeCase cases[] = {
        {"", ""},
        {"a\tb\"c\\d", "a\\tb\\\"c\\\\d"},
        {"\b\f\n\r", "\\b\\f\\n\\r"},
        {std::string("\x00\x1B\x1F", 3), "\\u0000\\u001B\\u001F"},
        // Slash, DEL, accented letters and Japanese pass unchanged.
        {"/\x7F" "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "/\x7F" "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonEscape(c.in), c.out) << c.in;
        EXPECT_EQ(JsonQuote(c.in), "\"" + c.out + "\"") << c.in;
    }
}

TEST(JsonText, QuotedTextParsesBackToTheOriginal) {
    std::string all;
    // Every ASCII byte but NUL, which the table covers, plus one three-byte character must survive
    // quoting and parsing.
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    all += "\xE6\x97\xA5 end";
    EXPECT_EQ(nlohmann::json::parse(JsonQuote(all)).get<std::string>(), all);
}

}  // namespace
}  // namespace gs
