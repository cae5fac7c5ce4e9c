#pragma once
// RunProgram: starts a program, or opens a document with the desktop's program for it, and does
// not wait. An executable is started directly with its arguments split as a shell splits words;
// no shell runs, so nothing in the arguments is ever executed as a command.

#include "native/native_system.h"

#include <string>

namespace gs {

// The file that RunProgram would start: a bare name is looked for in the program folder, then
// through PATH; a name with a folder part stands as given. Empty when nothing is found.
std::string ResolveProgram(const std::string& program, const Folders& folders);

// An executable runs in its own folder with args as its arguments; any other file is handed to
// xdg-open. The child is reaped when it ends, so no zombie is left behind.
ProgramStart RunProgram(const std::string& program, const std::string& args, const Folders& folders);

}  // namespace gs
