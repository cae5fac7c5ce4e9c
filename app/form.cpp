/*
 * Keeps the application's state and handlers apart from the window system. The constructor
 * connects the CDP session's events to the runner and the bridge, and registers the bridge
 * methods. Construct then creates the folders, reads config.ini, loads token.txt and cmd.txt, and
 * starts the SQL runner and the HTTP server, and FormShow starts the browser session.
 * HandleMessage and HandleTimer dispatch posted messages and timer ticks, and each handler ends in
 * Publish. The runner's step position, its busy flag and the session are shared by these handlers,
 * and the settings must be read before the session can start.
 */
#include "app/form.h"

#include "app/pdf_methods.h"
#include "base/ini_file.h"
#include "base/log.h"
#include "base/setting_checks.h"
#include "base/text.h"
#include "bridge/bridge_install.h"
#include "bridge/bridge_script.h"
#include "browser/browser_args.h"
#include "browser/executable_search.h"
#include "base/json_text.h"
#include "cdp/session_init.h"
#include "data/sql_startup.h"
#include "extract/table_markers.h"
#include "native/close_browser.h"
#include "runner/cmd_file.h"
#include "runner/dialog_policy.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace gs {

namespace {

// True only for a regular file, so a folder named like the file counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates only the last path component, so its parent must already exist; a folder that already
// exists is left as it is.
void CreateFolder(const std::string& path) {
    if (DirectoryExists(path)) return;
    // EEXIST from a file of that name is a failure too: nothing could be written beneath it.
    if (::mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("Cannot create folder " + path + ": " + std::strerror(errno));
}

// Narrows readInteger's result to int with a plain cast, with no range check.
int ReadInt(const IniFile& ini, const char* section, const char* key, int def) {
    return static_cast<int>(ini.readInteger(section, key, def));
}

}  // namespace

// Members are built in the order the header declares them, so settings and folders exist before
// context takes references to them. The pid lambda reads the platform when it is called, so it
// sees a browser launched after construction.
Form::Form(Host& h, Platform& p, std::string appDir)
    : host(h),
      platform(p),
      session(h),
      context{h, session, nullptr, settings, folders},
      runner(context),
      bridge(context),
      native(context, p.nativeSystem(), [this] { return static_cast<pid_t>(platform.browserProcessId()); }) {
    folders.AppDir = std::move(appDir);
    // Ensures a trailing slash, so joins such as AppDir + "log/" give valid paths.
    if (folders.AppDir.empty() || folders.AppDir.back() != '/') folders.AppDir += '/';
    WireSession();
}

Form::~Form() {
    // Stopping the server pumps events until its requests are answered; they must still find
    // a whole Form.
    httpServer.reset();
    session.close();
}

// Every lambda captures this, so the listeners and bridge methods may only run while this Form is
// alive; the destructor closes the session for that reason.
void Form::WireSession() {
    CdpSession::Listeners& l = session.listeners;
    l.onLoadEvent = [this] { runner.OnLoadEventFired(); };
    l.onBindingCalled = [this](const std::string& sessionId, const std::string& payload) {
        bridge.OnBindingCalled(sessionId, payload);
    };
    l.onNativeHostSignal = [this](const std::string& payload) { bridge.OnNativeHostSignal(payload); };
    l.onMainContextCreated = [this](const std::string& sessionId, int contextId) {
        InstallBridgeForContext(session, sessionId, contextId);
    };
    l.onConnectionEnded = [this] { OnConnectionEnded(); };
    l.onEvent = [this](const std::string& method, const nlohmann::json& message) {
        // Of the generic events, only dialog openings are acted on here; every other method is
        // ignored.
        if (method == "Page.javascriptDialogOpening") OnDialogOpening(message);
    };
    // Runner errors show up as the board's last error.
    runner.reportError = [this](const std::string& text) { board.setLastError(text); };
    runner.closeBrowserAndExit = [this] { CloseBrowserAndExit(context); };
    // Lets a bridge call end the runner's current step.
    bridge.releaseStep = [this] { runner.ReleaseStep(); };
    AddPdfMethods(bridge, context);
    // Replies with the JSON string "ok" once execScript returns; an exception skips the reply.
    bridge.addMethod("execScript", [this](const BridgeCall& c) {
        runner.execScript(c.param("key"));
        return std::string("\"ok\"");
    });
    WireNativeMethods();
    // Quit is the only method registered with a third argument of false.
    bridge.addMethod("Quit", [this](const BridgeCall&) {
        CloseBrowserAndExit(context);  // the program is ending: no reply
        return std::string();
    }, false);
}

void Form::WireNativeMethods() {
    native.includeJs = [this](const std::string& fileName) { runner.IncludeJS(fileName); };
    // With no SQL runner, because start-up stopped before creating it, SQL scripts report 0.
    native.executeSql = [this](const std::string& script) { return sqlRunner ? sqlRunner->ExecuteSQL(script) : 0; };
    // Turns a void action into a method that replies "ok" after the action returns; an exception
    // thrown by the action means no reply is sent.
    const auto ok = [](const std::function<void(const BridgeCall&)>& run) {
        return [run](const BridgeCall& c) {
            run(c);
            return std::string("\"ok\"");
        };
    };
    bridge.addMethod("ExecuteNative", ok([this](const BridgeCall& c) { native.ExecuteNative(c.param("key")); }));
    bridge.addMethod("SaveToPDF", ok([this](const BridgeCall& c) { native.SaveToPDF(c.param("path")); }));
    bridge.addMethod("SaveToPNG", ok([this](const BridgeCall& c) { native.SaveToPNG(c.param("path")); }));
    bridge.addMethod("RunProgram", ok([this](const BridgeCall& c) { native.RunProgram(c.param("exe"), c.param("args")); }));
    bridge.addMethod("DownloadFile",
                     ok([this](const BridgeCall& c) { native.DownloadFile(c.param("url"), c.param("path")); }));
    bridge.addMethod("ShowDevTools", ok([this](const BridgeCall&) { native.ShowDevTools(); }));
}

// The browser went away (crashed, killed, or closed the connection). The step that was running
// runs again once a new session is up: the next /cmd, SIGUSR2 or Go starts one (SIGUSR2 also
// resumes the command file).
void Form::OnConnectionEnded() {
    LogLine("CDP connection ended: the browser is gone; the next /cmd, SIGUSR2 or Go starts it again");
    session.close();
    StepList& list = runner.runner;
    // Steps the position back one place so that the next Advance runs the interrupted step again.
    // For example, position 3 of 5 steps becomes 2, and Advance then reruns step 3. A position of
    // -1 (nothing started) or one past the end is left as it is.
    if (list.position >= 0 && static_cast<std::size_t>(list.position) < list.steps.size()) --list.position;
    // A busy flag left set would block every later Advance.
    runner.stepBusy = false;
    // Third argument false disables both timers while keeping their intervals, so neither fires
    // against the closed session.
    host.setTimer(TimerId::WaitTimer, host.timerInterval(TimerId::WaitTimer), false);
    host.setTimer(TimerId::RunnerTimer, host.timerInterval(TimerId::RunnerTimer), false);
}

// A dialog stops its page until someone answers it; a headless browser has nobody to answer.
void Form::OnDialogOpening(const nlohmann::json& message) {
    // A dialog counts as headless when the browser window is hidden or there is no display at all.
    const bool headless = settings.ShowBrowserWindow == 0 || !HasDisplay();
    const DialogDecision decision = DecideDialog(message, headless);
    LogLine(decision.logLine);
    // When the policy gives no answer, the dialog is only logged and stays open.
    if (!decision.answer) return;
    const auto sessionId = message.find("sessionId");
    // The answer goes to the session that opened the dialog, or to the main session when the event
    // names none.
    const std::string target = sessionId != message.end() && sessionId->is_string() ? sessionId->get<std::string>()
                                                                                     : session.StrGSession1;
    session.send("Page.handleJavaScriptDialog", *decision.answer, target);
}

void Form::Publish() {
    const StepList& list = runner.runner;
    RunnerFacts facts;
    facts.position = list.position;
    facts.steps = static_cast<int>(list.steps.size());
    facts.stepBusy = runner.stepBusy;
    // The run counts as pausing while the runner timer is enabled.
    facts.pausing = host.timerEnabled(TimerId::RunnerTimer);
    facts.failed = runner.failed;
    board.publish(session.ready(), facts, session.mainFrameUrl);
    // Every log line goes to the status bar and tells a running job's progress already; a run
    // resting after a failure logs nothing more, so there the bar keeps saying where it stopped.
    if (RunStateOf(facts) != std::string_view(kRunResting)) {
        // Clearing the remembered summary here makes the next rest write its summary again, even
        // when the text matches an earlier one.
        shownSummary_.clear();
        return;
    }
    std::string summary = board.summary();
    // Skips the status bar update when nothing changed.
    if (summary == shownSummary_) return;
    shownSummary_ = std::move(summary);
    host.setStatusText(shownSummary_);
}

void Form::FailStartUp(const std::string& text, int quit) {
    LogError(text);
    board.setLastError(text);
    // Any Quit value other than 1 only logs the failure. Quit = 1 sets status 1 and posts
    // WM_CLOSE, so the window closes through its usual close handling, and main returns this
    // status.
    if (quit != 1) return;
    exitStatus = 1;
    host.postMessage(WM_CLOSE);
}

bool Form::EnsureSession() {
    if (session.ready()) return true;
    // Reached only while the session is not ready; the bridge script is passed to the
    // initialisation.
    return InitCDPOnce(session, platform, settings, folders, BridgeScript());
}

void Form::RestartSession() {
    // Read before EnsureSession, which changes the lost state.
    const bool wasLost = session.lost();
    // Stops unless a lost session came back, and stops while a run has failed or a step is still
    // busy; a first start resumes nothing.
    if (!EnsureSession() || !wasLost || runner.failed || runner.stepBusy) return;
    const StepList& list = runner.runner;
    // Resumes only if a step remains. For example, position 2 of 5 steps passes 3 < 5, logs "step
    // 4" (position + 2, counting from 1) and posts an advance.
    if (list.position + 1 < static_cast<int>(list.steps.size())) {
        LogLine("CDP session started again: the command file goes on at step " + std::to_string(list.position + 2));
        host.postMessage(WM_APP_ADVANCE);
    }
}

void Form::Construct() {
    try {
        ConstructionSteps();
    } catch (const std::exception& e) {
        // The settings may not have been read when the failure came.
        FailStartUp(std::string("TForm1 - Error ") + e.what(), ReadQuitSetting(folders.AppDir + "config.ini"));
    }
    Publish();
}

// The order matters. The folders exist before logging and the profile use them, config.ini is read
// before cmd.txt needs DefaultSleep, and the tokens exist before the SQL runner takes them. A
// throw leaves every later member (sqlRunner, httpServer) null.
void Form::ConstructionSteps() {
    // Position -1 means that no step has run yet.
    runner.runner.position = -1;
    host.setTimer(TimerId::RunnerTimer, 0, false);
    const std::string& app = folders.AppDir;
    folders.LogDir = app + "log/";
    folders.ChatLogDir = app + "log_chatgpt/";
    folders.IncludeDir = app + "include/";
    folders.FormatDir = app + "format/";
    for (const auto* dir : {&folders.LogDir, &folders.ChatLogDir, &folders.IncludeDir, &folders.FormatDir})
        CreateFolder(*dir);
    SetChatLogDir(folders.ChatLogDir);
    ini = std::make_unique<IniFile>(app + "config.ini");
    ReadSettings();
    tokens = std::make_unique<TokenList>();
    context.tokens = tokens.get();
    // Debounces saving: the first change arms a one-second timer, and later changes while it is
    // armed do not restart it. As a result a burst of edits is saved once, a second after it
    // began.
    tokens->setOnChange([this] {
        if (!host.timerEnabled(TimerId::TokenSaveTimer)) host.setTimer(TimerId::TokenSaveTimer, 1000, true);
    });
    tokens->load(app + "token.txt");
    // cmd.txt is optional; without it the step list stays as it is.
    if (FileExists(app + "cmd.txt")) LoadCmdFile(runner.runner, settings.DefaultSleep, app + "cmd.txt");
    OpenDayFiles(folders.LogDir, DayStamp());
    sqlRunner = StartSqlScriptRunner(platform, host, settings, [this] { return tokens.get(); });
    // The server reaches this Form through its CommandTarget interface.
    httpServer = platform.startHttpServer(host, settings.Bindings, settings.HttpPort, *this);
    LogLine("HTTPServer:Active");
}

void Form::ReadSettings() {
    const IniFile& in = *ini;
    Settings& s = settings;
    s.ChromeExe = in.readString("Browser", "ChromeExe", DefaultChromeExe());
    s.ProfileDir = in.readString("Browser", "ProfileDir", "");
    folders.ProfileDir = s.ProfileDir;
    // Only the default profile folder is created here; a configured ProfileDir is used exactly as
    // given.
    if (folders.ProfileDir.empty()) {
        folders.ProfileDir = folders.AppDir + "chrome_profile";
        CreateFolder(folders.ProfileDir);
    }
    s.Port = ReadInt(in, "Browser", "Port", 9222);
    s.Timeout = ReadInt(in, "Browser", "Timeout", 0);
    s.ShowBrowserWindow = ReadInt(in, "Browser", "ShowBrowserWindow", 1);
    s.ShowDevTools = ReadInt(in, "Browser", "ShowDevTools", 0);
    s.DefaultSleep = ReadInt(in, "Browser", "DefaultSleep", 0);
    s.SaveLog = ReadInt(in, "Browser", "SaveLog", 0);
    s.Quit = ReadInt(in, "Browser", "Quit", 0);
    SetSaveLog(s.SaveLog != 0);
    s.Bindings = in.readString("HTTPServer", "Bindings", "127.0.0.1");
    s.HttpPort = ReadPortSetting(in, "HTTPServer", "Port", 8765);
    s.UserAgent = in.readString("Browser", "UserAgent", "");
    // Adds an empty UserAgent key when the key is missing; the value just read is already "" in
    // that case.
    if (!in.valueExists("Browser", "UserAgent")) ini->writeString("Browser", "UserAgent", "");
    s.LoadEndJS = in.readString("Browser", "LoadEndJS", "");
    // A configuration without the key gets the automation switches; "ExtraArgs=" gives none.
    s.ExtraArgs = in.readString("Browser", "ExtraArgs", kDefaultExtraArgs);
    // A marker set that cannot be loaded falls back to the default TableMarkers.
    runner.markers = LoadTableMarkers(folders.AppDir + "config.ini").value_or(TableMarkers{});
    s.HostName = in.readString("database", "HostName", "");
    s.Database = in.readString("database", "Database", "");
    s.UserName = in.readString("database", "UserName", "");
    s.Password = in.readString("database", "Password", "");
    s.apiKey = in.readString("ChatGPT", "apiKey", "");
    s.model = in.readString("ChatGPT", "model", "");
    s.Endpoint = in.readString("ChatGPT", "Endpoint", "https://api.openai.com");
    s.CAFile = in.readString("ChatGPT", "CAFile", "");
    s.ChatTimeout = ReadInt(in, "ChatGPT", "Timeout", 300000);
    placement.width = ReadInt(in, "Position", "Width", 530);
    placement.height = ReadInt(in, "Position", "Height", 170);
    // The window is centred unless both Top and Left are present; either one alone still centres
    // it.
    placement.centred = !(in.valueExists("Position", "Top") && in.valueExists("Position", "Left"));
    placement.top = ReadInt(in, "Position", "Top", 0);
    placement.left = ReadInt(in, "Position", "Left", 0);
    s.BrowserTop = ReadInt(in, "Browser", "Top", 0);
    s.BrowserLeft = ReadInt(in, "Browser", "Left", 0);
    s.BrowserHeight = ReadInt(in, "Browser", "Height", 600);
    s.BrowserWidth = ReadInt(in, "Browser", "Width", 800);
}

void Form::FormShow() {
    if (session.ready()) return;
    try {
        if (!EnsureSession()) {
            // A false result and an exception both go to FailStartUp with the Quit setting.
            FailStartUp("CDP初期化に失敗しました。ログを確認してください。", settings.Quit);
        }
    } catch (const std::exception& e) {
        FailStartUp(std::string("FormShow - Error ") + e.what(), settings.Quit);
    }
    Publish();
}

void Form::Button1Click(const std::string& url) {
    LogLine("Go - URL=" + url);
    // The result is not checked; the navigation is sent either way.
    if (session.lost()) EnsureSession();  // the browser had gone away
    // Marked busy before navigating so that no timer advances the runner while the page loads;
    // SetTimeout then bounds the wait.
    runner.stepBusy = true;
    session.SendCdp("{\"id\":" + std::to_string(session.NextCdpId()) + ",\"sessionId\":" +
                    JsonQuote(session.StrGSession1) + ",\"method\":\"Page.navigate\",\"params\":{\"url\":" +
                    JsonQuote(url) + "}}");
    runner.SetTimeout();
}

void Form::SaveTokensNow() {
    // Disarms the debounce timer first, so a pending tick does not save a second time.
    host.setTimer(TimerId::TokenSaveTimer, 0, false);
    if (!tokens) return;
    try {
        tokens->save(folders.AppDir + "token.txt");
    } catch (const std::exception& e) {
        LogLine(std::string("token.txt - Error ") + e.what());
    }
}

void Form::FormClose(const WindowGeometry& g) {
    try {
        if (tokens) tokens->save(folders.AppDir + "token.txt");
        // The context's pointer is cleared before the list is destroyed, so the context never
        // holds a dangling pointer.
        context.tokens = nullptr;
        tokens.reset();
        host.setTimer(TimerId::TokenSaveTimer, 0, false);
        if (ini) {
            ini->writeString("Position", "Top", std::to_string(g.top));
            ini->writeString("Position", "Left", std::to_string(g.left));
            ini->writeString("Position", "Width", std::to_string(g.width));
            ini->writeString("Position", "Height", std::to_string(g.height));
        }
        ini.reset();
        // The close request is sent while the session is still open, just before closing it.
        SendBrowserClose(session);
        // Every wait in progress ends now: the program is closing and no reply will be handled.
        session.close();
        httpServer.reset();
    } catch (const std::exception& e) {
        LogLine(std::string("FormClose - Error ") + e.what());
    }
}

void Form::HandleMessage(int message, int wparam, std::string text) {
    // A message that the session defers is handled later instead of now.
    if (session.defer(message, wparam, text)) return;
    // What a handler leaves uncaught (a reply that cannot be sent once the browser is gone, say)
    // is reported here, as the message loop would, and the window goes on.
    try {
        switch (message) {
        case kDeferredTimer: HandleTimer(static_cast<TimerId>(wparam)); break;
        case WM_CDPMSG: session.HandleCdpWindowMessage(wparam, std::move(text)); break;
        case WM_APP_STEP_DONE:
            LogLine("WndProc:WM_APP_STEP_DONE");
            // Clears the busy flag before advancing, because Advance does not move on while a step
            // is busy.
            runner.stepBusy = false;
            runner.Advance();
            break;
        case WM_APP_INITCDP: RestartSession(); break;
        case WM_APP_ADVANCE: runner.Advance(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        LogLine(std::string("WndProc - Error ") + e.what());
    }
    // Runs after every handled message, including one whose handler threw.
    Publish();
}

void Form::HandleTimer(TimerId id) {
    std::string none;
    // Every timer except the token save can be deferred. A deferred tick comes back as
    // kDeferredTimer with the id in wparam, and HandleMessage then passes it back to this method.
    if (id != TimerId::TokenSaveTimer && session.defer(kDeferredTimer, static_cast<int>(id), none)) return;
    switch (id) {
    case TimerId::RunnerTimer: runner.RunnerTimerTimer(); break;
    case TimerId::WaitTimer: runner.WaitTimerTimer(); break;
    case TimerId::TokenSaveTimer: SaveTokensNow(); break;
    }
    Publish();
}

}  // namespace gs

namespace gs {

void Form::startCommandFile(const std::string& fullPath) {
    // A session that cannot start is logged, and the command file is still started.
    if (session.lost() && !EnsureSession()) LogLine("CDP初期化に失敗しました。ログを確認してください。");
    runner.startCommandFile(fullPath);
    Publish();
}

}  // namespace gs
