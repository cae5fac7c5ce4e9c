// Program entry: options, the display decision, the application object and the one window.

#include "base/instance_lock.h"
#include "base/log.h"
#include "app/system_platform.h"
#include "app/unit1.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const kUsage =
    "Usage: gridscope [--home DIR]\n"
    "Drives a Chromium browser through the DevTools protocol: runs cmd.txt, turns every loaded page\n"
    "into a table, and takes command files over HTTP (/cmd).\n\n"
    "  --home DIR   use DIR (it must exist) instead of the executable's folder for config.ini,\n"
    "               cmd.txt, token.txt, log/, include/, format/, out/ and the browser profile\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

int g_signalFds[2] = {-1, -1};

void OnSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(g_signalFds[1], &c, 1);
}

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : exe.parent_path().string() + "/";
}

// The offscreen platform reports what it cannot do with windows; on a server that is expected.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("propagateSizeHints") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
    std::fputs(qFormatLogMessage(type, context, message).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

bool NoDisplay() {
    return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
}

// Installed before the window exists: a signal during start-up waits in the pair until the loop
// runs, instead of ending the program without its close handling.
void CatchSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) return;
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) std::signal(sig, OnSignal);
}

// SIGINT and SIGTERM close the window as a user would; SIGUSR1 and SIGUSR2 stand in for the
// window messages that other programs post.
void WatchSignals(gs::TForm1& window) {
    if (g_signalFds[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char sig = 0;
        if (::read(g_signalFds[0], &sig, 1) != 1) return;
        if (sig == SIGUSR1) window.postMessage(gs::WM_APP_ADVANCE, 0, {});
        else if (sig == SIGUSR2) window.postMessage(gs::WM_APP_INITCDP, 0, {});
        else window.close();
    });
}

// Sets home from --home; an exit code when the program ends here (--help, --version, a bad --home).
std::optional<int> ParseArguments(int argc, char** argv, std::string& home) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("gridscope " GRIDSCOPE_VERSION);
            return 0;
        }
        if (arg != "--home") continue;
        if (i + 1 == argc) {
            std::fputs("gridscope: --home needs a folder\n", stderr);
            return 2;
        }
        home = argv[++i];
        if (!std::filesystem::is_directory(home)) {
            std::fprintf(stderr, "gridscope: --home %s: no such folder\n", home.c_str());
            return 2;
        }
        home = std::filesystem::absolute(home).lexically_normal().string();
        if (home.back() != '/') home += '/';
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::string home = ExecutableDir();
    if (const auto rc = ParseArguments(argc, argv, home)) return *rc;
    const gs::InstanceLock lock(home);
    if (!lock.held()) {
        std::fprintf(stderr, "gridscope: %s\n", lock.error().c_str());
        // Only a lock that another program holds stops this one; a folder where the lock file
        // cannot be made fails the start-up steps, which say so themselves.
        if (lock.heldElsewhere()) return 1;
    }
    const bool offscreen = NoDisplay();
    if (offscreen) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    CatchSignals();
    qInstallMessageHandler(QuietQtMessages);
    int qtArgc = 1;  // Qt's own options (-platform, -style, ...) must not change what the program does
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Gridscope");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette slate;
    slate.setColor(QPalette::Window, QColor(0x70, 0x80, 0x90));
    slate.setColor(QPalette::Button, QColor(0x8a, 0x98, 0xa6));
    QApplication::setPalette(slate);

    gs::SystemPlatform platform;
    gs::TForm1 window(platform, home);
    if (offscreen) gs::LogLine("No display: the window runs offscreen");
    WatchSignals(window);
    window.show();
    // Nothing can ever see an offscreen window: repainting its grid and status bar after every page
    // would be work for no one.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) window.setUpdatesEnabled(false);
    const int rc = QApplication::exec();
    platform.endBrowser();
    return rc != 0 ? rc : window.form().exitStatus;
}
