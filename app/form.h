#pragma once
// The main window's state and event handlers, apart from the window system.
// TForm1 (Qt) owns one and forwards its events; unit tests drive one through a fake Host.

#include "base/folders.h"
#include "base/host.h"
#include "base/platform.h"
#include "base/run_context.h"
#include "base/settings.h"
#include "base/status_board.h"
#include "bridge/binding_dispatcher.h"
#include "cdp/session.h"
#include "native/native_commands.h"
#include "native/token_store.h"
#include "runner/runner.h"
#include "server/command_target.h"

#include <memory>
#include <string>
#include <vector>

namespace gs {

class IniFile;
class SqlScriptRunner;


// Where and how large the window should be, as start-up read it from config.ini.
struct WindowPlacement {
    int width = 530, height = 170, top = 0, left = 0;
    bool centred = true;
};

struct WindowGeometry {
    int top = 0, left = 0, width = 0, height = 0;
};

class Form : public CommandTarget {
public:
    Form(Host& host, Platform& platform, std::string appDir);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The construction steps of the window; failures end them with "TForm1 - Error ".
    void Construct();
    void FormShow();
    void Button1Click(const std::string& url);
    // Saves the tokens and the position, asks the browser to close.
    void FormClose(const WindowGeometry& geometry);
    // Posted window messages and timer events, on the main thread.
    void HandleMessage(int message, int wparam, std::string text);
    void HandleTimer(TimerId id);
    void SaveTokensNow();

    // CommandTarget: the HTTP endpoint's work, on the main thread.
    std::string appDir() const override { return folders.AppDir; }
    void startCommandFile(const std::string& fullPath) override;
    std::string statusJson() override { return board.json(); }
    const StatusBoard* statusBoard() const override { return &board; }
    // Tells the board (and the status bar, when the run's state changed) where the run stands.
    void Publish();

    // Starts the browser session unless it is ready; true when it is.
    bool EnsureSession();

    Host& host;
    Platform& platform;
    Folders folders;
    Settings settings;
    WindowPlacement placement;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<TokenList> tokens;  // absent before start-up creates it and after close
    CdpSession session;
    RunContext context;
    Runner runner;
    BindingDispatcher bridge;
    NativeCommands native;  // the bridge's native methods
    std::unique_ptr<Service> httpServer;
    std::unique_ptr<SqlScriptRunner> sqlRunner;  // ExecuteSQL; absent when start-up stopped before it
    StatusBoard board;
    // The program's exit status: 1 when start-up failed, or the browser could not start, with Quit = 1.
    int exitStatus = 0;

private:
    void ConstructionSteps();
    void WireSession();
    void WireNativeMethods();
    void OnConnectionEnded();
    // SIGUSR2: starts the session if it is not ready; a command file that a lost browser
    // interrupted then goes on at the step that was running.
    void RestartSession();
    void OnDialogOpening(const nlohmann::json& message);
    // Logs text on standard error too and puts it on the board. With Quit = 1 nobody is there
    // to read the log: the program ends with a failure status.
    void FailStartUp(const std::string& text, int quit);
    void ReadSettings();
    void OpenSideFiles();
    std::string shownSummary_;
};

}  // namespace gs
