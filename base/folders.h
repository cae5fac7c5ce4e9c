#pragma once
// The program's folders, each with a trailing "/". Fixed at start-up.

#include <string>

namespace gs {

struct Folders {
    std::string AppDir, LogDir, ChatLogDir, IncludeDir, FormatDir, ProfileDir;
    // Default target of captures and downloads.
    std::string OutDir() const { return AppDir + "out/"; }
};

}  // namespace gs
