/*
 * Forwards both NativeSystem operations unchanged to the free functions DownloadFile and
 * RunProgram; the X11 desktop member is the only state.
 */
#include "native/system_native.h"

#include "native/download_file.h"
#include "native/run_program.h"

namespace gs {

void SystemNative::downloadFile(Host& host, const Folders& folders, const std::string& url, const std::string& path) {
    DownloadFile(host, folders, url, path);
}

ProgramStart SystemNative::runProgram(const std::string& program, const std::string& args, const Folders& folders) {
    return RunProgram(program, args, folders);
}

}  // namespace gs
