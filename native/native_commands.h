#pragma once
// The native commands as the bridge calls them: ExecuteNative, the page captures, downloads,
// programs and the developer tools, on the run context and the outside world they need.
// One per program, owned by the program's top; main thread only.

#include "native/cdp_page_input.h"
#include "native/native_system.h"
#include "native/page_capture.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace gs {

class Desktop;
struct RunContext;

class NativeCommands {
public:
    // system may be null: desktop keys, downloads and programs then only log.
    // browserPid answers the browser's process id, 0 before one was launched.
    NativeCommands(RunContext& context, NativeSystem* system, std::function<pid_t()> browserPid);
    ~NativeCommands();
    NativeCommands(const NativeCommands&) = delete;
    NativeCommands& operator=(const NativeCommands&) = delete;

    // Runs a SQL script (data layer); empty when the program has no database layer.
    std::function<int(const std::string& script)> executeSql;
    // Runs an include script in the page (step runner).
    std::function<void(const std::string& fileName)> includeJs;

    void ExecuteNative(const std::string& commandText);
    void SaveToPDF(const std::string& path) { captures_.SaveToPDF(path); }
    void SaveToPNG(const std::string& path) { captures_.SaveToPNG(path); }
    void DownloadFile(const std::string& url, const std::string& path);
    // Logs a program that could not be started, with the system's message.
    ProgramStart RunProgram(const std::string& program, const std::string& args);
    void ShowDevTools();

private:
    class NoDesktop;
    Desktop& desktop();

    RunContext& ctx_;
    NativeSystem* system_;
    std::function<pid_t()> browserPid_;
    CdpPageInput input_;
    PageCaptures captures_;
    std::unique_ptr<NoDesktop> noDesktop_;
};

}  // namespace gs
