/*
 * Keeps every line of the file, including comments and blank lines, as a Line record tagged with
 * the section it sits under. Reads search these records and clean the raw value on the way out.
 * writeString reloads the file, edits a copy of the records, joins them with CRLF, writes the
 * result atomically, and only then adopts the copy.
 */
#include "base/ini_file.h"

#include "base/text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace gs {

namespace {

// Counted in UTF-16 code units, not bytes.
constexpr std::size_t kMaxTextUnits = 2047;

// CR is stripped only at the end, so CRLF files leave no CR in keys or values.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Cuts after 2047 UTF-16 code units without splitting a UTF-8 sequence.
std::string_view CutToUnits(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte, and a 4-byte sequence costs two units, a surrogate
        // pair. With 2046 ASCII bytes followed by a 4-byte character, 2046 + 2 = 2048 is over
        // 2047, so the cut falls before that character.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t cost = len == 4 ? 2 : 1;
        if (units + cost > maxUnits) return s.substr(0, i);
        units += cost;
        i += len;
    }
    return s;
}

}  // namespace

std::string CleanIniValue(std::string_view raw) {
    std::string_view v = TrimBlanks(raw);
    // Quotes are removed only when the same quote opens and closes a value of at least two bytes.
    // "\"a'" stays as it is, and "\"\"" becomes empty.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(CutToUnits(v, kMaxTextUnits));
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // Any read failure here, not only a missing file, leaves the object empty; only reload reports
    // errors.
    if (auto content = ReadFileBytes(path_)) parse(*content);
}

void IniFile::reload() {
    // errno is cleared so that a stale value is not taken for the read's. A failure that leaves it
    // at 0 is reported as EIO.
    errno = 0;
    const auto content = ReadFileBytes(path_);
    // Rewriting a file that exists but cannot be read would replace the user's settings with one line.
    if (!content && errno != ENOENT) throw std::runtime_error(path_ + ": " + std::strerror(errno ? errno : EIO));
    lines_.clear();
    if (content) parse(*content);
}

void IniFile::parse(std::string_view content) {
    std::string section;
    // section carries across lines; lines before any header belong to section "".
    ForEachLine(content, [&](std::string_view raw) {
        Line line{std::string(raw), section, {}, {}};
        const std::string_view t = TrimBlanks(raw);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            // A header without ']' takes the rest of the line as its name: "[Main" gives "Main",
            // and "[A] x" gives "A".
            section = std::string(TrimBlanks(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
            line.section = section;
        } else if (!t.empty() && t.front() != ';') {
            const auto eq = t.find('=');
            if (eq != std::string_view::npos && eq > 0) {
                line.key = std::string(TrimBlanks(t.substr(0, eq)));
                line.value = std::string(TrimBlanks(t.substr(eq + 1)));
            }
        }
        lines_.push_back(std::move(line));
    });
}

std::optional<std::size_t> IniFile::find(std::string_view section, std::string_view key) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        // When a key appears twice in a section, the first occurrence wins, for reads and writes
        // alike.
        if (!l.key.empty() && EqualsNoCase(l.section, section) && EqualsNoCase(l.key, key)) return i;
    }
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    const auto i = find(section, key);
    // The default is cleaned like a stored value, so it is trimmed, unquoted and cut too.
    return i ? CleanIniValue(lines_[*i].value) : CleanIniValue(def);
}

long long IniFile::readInteger(std::string_view section, std::string_view key, long long def) const {
    const auto i = find(section, key);
    if (!i) return def;
    const std::string v = CleanIniValue(lines_[*i].value);
    if (v.empty()) return def;
    // Like the platform's reader: a decimal or 0x prefix, anything else is the default.
    const std::string_view sv = v;
    // "0x" alone is not taken as hex, and its 'x' then fails the decimal check. "-12" and "0x1F"
    // pass; "1.5" and "-0x1" give the default.
    const bool hex = sv.size() > 2 && sv[0] == '0' && (sv[1] == 'x' || sv[1] == 'X');
    for (std::size_t k = hex ? 2 : (sv[0] == '-' ? 1 : 0); k < sv.size(); ++k) {
        const char c = sv[k];
        const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return def;
    }
    // The platform's integers are 32 bits wide; a larger number is no integer to it.
    const auto parsed = ParseInteger(sv);
    return parsed && *parsed >= INT32_MIN && *parsed <= INT32_MAX ? *parsed : def;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return find(section, key).has_value();
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // If reload throws, nothing is written and lines_ is unchanged.
    reload();  // the file as it is now: what others wrote since start-up stays
    std::vector<Line> next = lines_;
    const std::string text = std::string(key) + "=" + std::string(value);
    if (const auto i = find(section, key)) {
        // The rewritten line is plain key=value, so the old spacing and quotes of that line are
        // lost.
        next[*i].text = text;
        next[*i].value = std::string(value);
    } else {
        // Insert after the last line of the section, or start the section at the end.
        std::optional<std::size_t> last;
        for (std::size_t k = 0; k < next.size(); ++k)
            if (EqualsNoCase(next[k].section, section) && !TrimBlanks(next[k].text).empty()) last = k;
        Line line{text, std::string(section), std::string(key), std::string(value)};
        if (last) {
            next.insert(next.begin() + static_cast<std::ptrdiff_t>(*last + 1), std::move(line));
        } else {
            std::string header = "[";
            header.append(section).append("]");  // not "[" + ...: GCC 12 warns falsely (-Wrestrict) on that at -O2
            next.push_back(Line{std::move(header), std::string(section), {}, {}});
            next.push_back(std::move(line));
        }
    }
    std::string out;
    for (const Line& l : next) {
        out += l.text;
        out += "\r\n";
    }
    WriteFileAtomic(path_, out);
    // Adopted only after the write returns; if WriteFileAtomic throws, lines_ keeps the reloaded
    // content.
    lines_ = std::move(next);
}

}  // namespace gs
