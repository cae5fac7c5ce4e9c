#pragma once
// Names that come from outside (an HTTP request, a page script) and must stay inside one folder
// of the program: command files in AppDir, include scripts in IncludeDir.
//
// Danger: checking the name's text is not enough. A symlink inside the folder can point
// anywhere, so the decision is taken on the real path, and the caller opens that real path.

#include <string>
#include <string_view>

namespace gs {

enum class Confinement {
    Found,     // a readable regular file inside the folder
    Outside,   // the name, or what it resolves to, leaves the folder
    NotFound,  // missing, not a regular file (a folder, a pipe), or unreadable
};

struct ConfinedFile {
    Confinement where = Confinement::NotFound;
    std::string path;    // Found: the real path, symlinks resolved
    std::string reason;  // NotFound: the system's message, or what kind of file it is
};

// True when folder + name stays inside folder by its text alone: a relative name without NUL
// that never climbs above its start once "." and ".." are resolved. A backslash is an ordinary
// character.
bool IsLexicallyInside(std::string_view name);

// Resolves name inside folder (which ends in "/"), refusing names that leave it by their text
// or through symlinks. Never throws.
ConfinedFile ResolveInside(const std::string& folder, std::string_view name);

}  // namespace gs
