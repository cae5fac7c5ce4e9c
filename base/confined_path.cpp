/*
 * Decides whether an outside name stays inside a folder in two stages. First the name's text alone
 * is checked. Then realpath resolves both the folder and folder + name, and the results are
 * compared by prefix. A stat and a trial open follow. Every failure comes back as an Outside or
 * NotFound value with a reason, and nothing throws.
 */
#include "base/confined_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {

namespace {

// The real path of path, or "" with errno set.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

ConfinedFile NotFound(std::string reason) { return {Confinement::NotFound, {}, std::move(reason)}; }

}  // namespace

bool IsLexicallyInside(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    // The file system would stop reading the name at a NUL and open something else.
    if (name.find('\0') != std::string_view::npos) return false;
    int depth = 0;
    std::size_t start = 0;
    // The <= also examines the part after the last slash. For "a/.." depth goes 1 then 0, so the
    // name is inside. For "../x" depth becomes -1 at once, so it is refused.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return true;
}

ConfinedFile ResolveInside(const std::string& folder, std::string_view name) {
    if (!IsLexicallyInside(name)) return {Confinement::Outside, {}, {}};
    const std::string realFolder = RealPath(folder);
    if (realFolder.empty()) return NotFound(folder + ": " + std::strerror(errno));
    // folder ends in "/", so plain concatenation joins the two.
    const std::string real = RealPath(folder + std::string(name));
    if (real.empty()) return NotFound(std::strerror(errno));
    // The trailing slash stops "/app/dirx" from matching the folder "/app/dir". A root folder
    // already ends in "/".
    const std::string prefix = realFolder == "/" ? realFolder : realFolder + "/";
    if (!real.starts_with(prefix)) return {Confinement::Outside, {}, {}};
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return NotFound(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return NotFound("a folder");
    // Opening a pipe or a device could block for ever or never end.
    if (!S_ISREG(st.st_mode)) return NotFound("not a regular file");
    // The trial open only proves that the file is readable; the descriptor is closed and the
    // caller opens the real path itself.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NotFound(std::strerror(errno));
    ::close(fd);
    return {Confinement::Found, real, {}};
}

}  // namespace gs
