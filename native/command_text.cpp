/*
 * Splits ExecuteNative command text: "&" and line breaks divide "name=value" pairs, PairName and
 * PairValue read a pair's name and look up a value, and SplitField cuts one field out of a value.
 */
#include "native/command_text.h"

#include "base/text.h"

namespace gs {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachTextLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::vector<std::string> BuildPairList(std::string_view commandText) {
    // Every "&" becomes a line break before splitting, so "a=1&b=2" gives "a=1" and "b=2"; an "&"
    // inside a value splits it too.
    return SplitLines(ReplaceAll(commandText, "&", "\r\n"));
}

std::string_view PairName(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

std::string PairValue(const std::vector<std::string>& pairs, std::string_view name) {
    for (const std::string& line : pairs) {
        const std::size_t eq = line.find('=');
        // Only the text before the first "=" is compared, and the first match wins: in "A=1&a=2"
        // the value of "a" is "1".
        if (eq != std::string::npos && EqualsNoCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

std::string SplitField(std::string_view text, std::string_view separator, std::size_t index) {
    // Line breaks inside a field are hidden behind markers so that only separators split.
    std::string protectedText = ReplaceAll(ReplaceAll(text, "\r\n", "<br_rn />"), "\n", "<br_n />");
    // The appended break closes the last field even when it is empty: "a|" becomes "a\n\n", giving
    // "a" and "", and "" becomes "\n", giving one empty field.
    protectedText = ReplaceAll(std::move(protectedText), separator, "\n") + "\n";
    const std::vector<std::string> fields = SplitLines(protectedText);
    if (index >= fields.size()) return {};
    // The markers turn back into the line breaks they hid.
    return ReplaceAll(ReplaceAll(fields[index], "<br_rn />", "\r\n"), "<br_n />", "\n");
}

}  // namespace gs
