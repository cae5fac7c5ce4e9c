/*
 * Byte-level helpers for UTF-8 text: line splitting into CR LF, literal replacement, ASCII-only
 * case folding and search, integer parsing, UTF-16 length counting, and whole-file reading and
 * atomic replacement. Case folding changes only A-Z, so the bytes of multi-byte sequences compare
 * exactly. WriteFileAtomic first checks that an existing target may be written and keeps its
 * permission bits. It then writes a temporary file beside the target, named with the process id,
 * flushes it to disk and renames it over the target.
 */
#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {

std::string WithCrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    // For example, "a\rb" becomes "a\r\nb\r\n" and "" stays "".
    ForEachTextLine(text, [&out](std::string_view line) { out.append(line).append("\r\n"); });
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // find of an empty string matches at start every time, so the loop below would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        // The search resumes after the match, so replaced text is not searched again: "aaa" with
        // "aa" to "b" gives "ba".
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

// The cast to unsigned keeps UTF-8 bytes of 0x80 and above, which a signed char would count as
// below 32.
std::string_view TrimControl(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    // An empty needle is found at from itself, as long as from is not past the end.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (haystack.size() < needle.size()) return std::string_view::npos;
    const char first = lowerAscii(needle[0]);
    // The cheap first-byte test runs before the full comparison at each position.
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        if (lowerAscii(haystack[i]) == first && EqualsNoCase(haystack.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // For example, "é" (C3 A9) counts 1 and any four-byte sequence counts 2.
        n += (c >= 0xF0) ? 2 : 1;          // four-byte sequences are surrogate pairs
    }
    return n;
}

std::optional<long long> ParseInteger(std::string_view s, bool allowDollar) {
    s = TrimControl(s);
    bool negative = false;
    // The sign comes before any 0x or $ prefix, so "-0x1F" gives -31.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // size > 2 keeps "0x" alone in base 10, where the x then fails.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (allowDollar && s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    // Digit strings longer than 18 are refused, even a 19-digit decimal that would fit.
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
    }
    return negative ? -v : v;
}

std::optional<long long> ParseDecimal(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return std::nullopt;
    return ParseInteger(s);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // Only a read error counts here; an empty file gives an empty string.
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

namespace {

// The mode a replacement must keep; none for a new file. A rename would replace a read-only file
// like any other, so a file nobody may write (read-only even to root) or this user may not write
// is refused here, as writing it in place would be.
std::optional<mode_t> ModeForReplacement(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // access() would grant root write permission on a file without write bits, so that case is
    // refused separately with EACCES.
    if ((st.st_mode & 0222) == 0) throw std::runtime_error(path + ": " + std::strerror(EACCES));
    if (::access(path.c_str(), W_OK) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    // All permission bits, setuid and sticky included, are carried over to the replacement.
    return st.st_mode & 07777;
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    const std::optional<mode_t> mode = ModeForReplacement(path);
    // The temporary sits in the target's folder so that rename stays within one file system, and
    // the process id keeps two processes' temporaries apart.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    // The open mode is reduced by the umask; fchmod sets the old file's bits exactly.
    if (mode) ::fchmod(fd, *mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error(path + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename so the renamed file already has its bytes on disk; a failing
    // close also counts as a failure.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
    // rename swaps the target in one step; when it fails, the original stays untouched and the
    // temporary is removed.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
}

}  // namespace gs
