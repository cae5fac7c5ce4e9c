#include "pdf/file_url.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace gs {
namespace {

// "#" and "?" would start a fragment or a query, "%" an escape, "\" is a folder separator to the
// browser although Linux allows it in names; the rest the URL parser would change or refuse.
bool NeedsEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    return std::string_view("\"#%<>?`{}|\\").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

}  // namespace

std::string PathToFileUrl(const std::string& path) {
    if (path.starts_with("file:///")) return path;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : AbsolutePath(path)) {
        if (!NeedsEscape(c)) {
            url += static_cast<char>(c);
            continue;
        }
        url += '%';
        url += kHex[c >> 4];
        url += kHex[c & 0x0F];
    }
    return url;
}

}  // namespace gs
