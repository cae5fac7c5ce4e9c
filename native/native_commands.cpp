/*
 * Routes each bridge command to the service that carries it out. ExecuteNative builds a fresh
 * NativeEnv per call, captures go to PageCaptures, and downloads, program starts and desktop
 * access go through the optional NativeSystem. Without a system, desktop() answers the logging
 * NoDesktop, and downloads and program starts only log.
 */
#include "native/native_commands.h"

#include "base/log.h"
#include "base/run_context.h"
#include "native/desktop.h"
#include "native/execute_native.h"
#include "native/native_system.h"
#include "native/show_dev_tools.h"

namespace gs {

// Stands in for the desktop when the program has none: every operation only logs.
class NativeCommands::NoDesktop : public Desktop {
public:
    // Logs the steps it would have sent, then answers 0.
    int sendKeys(const std::vector<KeyStep>& steps) override {
        LogLine("Desktop keys not sent (no desktop in this program): " + DescribeKeySteps(steps));
        return 0;
    }
    DesktopWindow findTopLevelWindow(pid_t) override { return 0; }
    void activateWindow(DesktopWindow) override {}
};

NativeCommands::NativeCommands(RunContext& context, NativeSystem* system, std::function<pid_t()> browserPid)
    : ctx_(context),
      system_(system),
      browserPid_(std::move(browserPid)),
      input_(context.session),
      captures_(context.session, context.folders),
      noDesktop_(std::make_unique<NoDesktop>()) {}

NativeCommands::~NativeCommands() = default;

Desktop& NativeCommands::desktop() { return system_ ? system_->desktop() : *noDesktop_; }

void NativeCommands::ExecuteNative(const std::string& commandText) {
    // Built for each call, so it copies whichever executeSql and includeJs are set at that moment;
    // its references live only for this call.
    NativeEnv env{ctx_.host, ctx_.tokens, ctx_.folders, input_, desktop(), executeSql, includeJs};
    gs::ExecuteNative(env, commandText);
}

void NativeCommands::DownloadFile(const std::string& url, const std::string& path) {
    if (!system_) {
        LogLine("DownloadFile: downloads are not available in this program");
        return;
    }
    system_->downloadFile(ctx_.host, ctx_.folders, url, path);
}

ProgramStart NativeCommands::RunProgram(const std::string& program, const std::string& args) {
    const ProgramStart start =
        system_ ? system_->runProgram(program, args, ctx_.folders) : ProgramStart{false, "no process support"};
    if (!start.started) LogLine("RunProgram failed: " + program + ": " + start.error);
    return start;
}

// When no browser pid function was given, 0 is passed.
void NativeCommands::ShowDevTools() { gs::ShowDevTools(desktop(), browserPid_ ? browserPid_() : 0); }

}  // namespace gs
