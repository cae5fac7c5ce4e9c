/*
 * Resolves a program name to a path that can be run. FindOnPath walks each PATH entry and tests
 * every candidate with IsExecutableFile. DefaultChromeExe tries several browser names through it,
 * in order.
 */
#include "browser/executable_search.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // stat comes first so that directories, which can pass the X_OK access test, are rejected.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindOnPath(std::string_view name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return IsExecutableFile(path) ? path : std::string();
    }
    const char* env = std::getenv("PATH");
    // An unset PATH falls back to this fixed list, while a set but empty PATH is one empty entry.
    const std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        std::string dir(dirs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // For "/usr/bin::/bin" the candidates are "/usr/bin/name", "./name", then "/bin/name".
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string DefaultChromeExe() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome"}) {
        std::string path = FindOnPath(name);
        if (!path.empty()) return path;
    }
    return "chromium";
}

}  // namespace gs
