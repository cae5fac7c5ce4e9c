/*
 * Turns command-file text into runner steps, one line at a time. Each line is trimmed and skipped
 * when blank or starting with '#'. Otherwise it is classified as an address, a sleep, an include
 * or, failing those, a script line, and ParseCmdLine may add an automatic pause after it. The file
 * is read and repaired to valid UTF-8 before parsing, and the loaders turn read failures into a
 * log line or the empty text.
 */
#include "runner/cmd_file.h"

#include "base/log.h"
#include "base/text.h"
#include "base/text_decode.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace gs {

namespace {

// A count that is not an integer, or is negative, pauses 0 ms: a negative count read as an
// unsigned interval would rest the run for weeks.
std::uint32_t SleepCount(std::string_view rest) {
    const std::optional<long long> n = ParseInteger(rest, true);
    // The upper bound keeps the cast exact: 5000000000 is above 4294967295 and so pauses 0 ms,
    // rather than wrapping to 705032704.
    if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return 0;
    return static_cast<std::uint32_t>(*n);
}

std::string_view StripQuotes(std::string_view rest) {
    // Only a matching pair of quotes is stripped, and only when at least two characters are
    // present: "a.js" gives a.js, while a lone quote or mismatched quotes stay as they are.
    if (rest.size() > 1 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
        return rest.substr(1, rest.size() - 2);
    return rest;
}

Step ClassifyLine(std::string_view line) {
    // The address test comes first, so an address is kept whole and never split at a space the way
    // a command head would be.
    if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://"))
        return {StepKind::Url, std::string(line), 0};
    const std::size_t sep = line.find_first_of(" \t");
    const std::string_view head = line.substr(0, sep);
    const std::string_view rest = sep == std::string_view::npos ? std::string_view{} : TrimControl(line.substr(sep + 1));
    if (EqualsNoCase(head, "sleep")) return {StepKind::Sleep, {}, SleepCount(rest)};
    if (EqualsNoCase(head, "include")) return {StepKind::Include, std::string(StripQuotes(rest)), 0};
    return {StepKind::CallJS, std::string(line), 0};
}

// The file as valid UTF-8 text; throws with the reason when it cannot be read.
std::string ReadTextFile(const std::string& path) {
    // errno is cleared first so a stale value is not reported; if the read leaves it at 0, EIO
    // supplies the reason.
    errno = 0;
    std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes)
        throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno ? errno : EIO));
    return RepairUtf8(*bytes);
}

}  // namespace

void ParseCmdLine(std::string_view line, int defaultSleep, std::vector<Step>& out) {
    line = TrimControl(line);
    if (line.empty() || line.front() == '#') return;
    out.push_back(ClassifyLine(line));
    if (out.back().kind != StepKind::Sleep && defaultSleep > 0)
        out.push_back({StepKind::Sleep, {}, static_cast<std::uint32_t>(defaultSleep)});
}

std::vector<Step> ParseCmdText(std::string_view content, int defaultSleep) {
    std::vector<Step> steps;
    ForEachLine(content, [&](std::string_view line) { ParseCmdLine(line, defaultSleep, steps); });
    return steps;
}

void LoadCmdFile(StepList& list, int defaultSleep, const std::string& path) {
    try {
        list.steps.clear();
        list.steps = ParseCmdText(ReadTextFile(path), defaultSleep);
        list.position = -1;
    } catch (const std::exception& e) {
        LogLine(std::string("LoadCmdFile - Error ") + e.what());
    }
}

std::string ReadUtf8TextFile(const std::string& path) {
    try {
        const std::string text = ReadTextFile(path);
        std::string out;
        out.reserve(text.size() + 2);
        ForEachLine(text, [&](std::string_view line) { out.append(line).append("\r\n"); });
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace gs
