/*
 * Builds a full program session for tests. It writes config.ini into the TempDir, makes a Form on
 * the LoopHost, routes the host's messages and timers to it, and starts the browser session
 * through EnsureSession. The destructor takes things down in reverse: CDP session, browser, Form,
 * then the log host.
 */
#include "tests/support/live_session.h"

#include "base/log.h"
#include "cdp/session.h"
#include "cdp/session_init.h"
#include "tests/support/free_port.h"

#include <fstream>

namespace gs::test {

LiveSession::LiveSession() {
    // Two separate FreePort calls give the browser port and the HTTP server port; these lines end
    // in \n, unlike HeadlessConfig's \r\n.
    std::ofstream(home.file("config.ini"))
        << "[Browser]\nChromeExe=/usr/bin/chromium\nPort=" << FreePort() << "\nProfileDir=" << home.file("profile")
        << "\nShowBrowserWindow=0\nSaveLog=1\n"
        << "ExtraArgs=--disable-gpu --disable-background-networking --disable-component-update --disable-sync "
           "--no-first-run\n[HTTPServer]\nPort="
        << FreePort() << "\n";
    SetLogHost(&host);
    form = std::make_unique<Form>(host, platform, home.path());
    // Tearing the Form down stops its HTTP server, which still pumps events: they find no Form.
    host.onMessage = [this](int m, int w, std::string t) {
        if (form) form->HandleMessage(m, w, std::move(t));
    };
    host.onTimer = [this](TimerId id) {
        if (form) form->HandleTimer(id);
    };
    form->Construct();
    // ready keeps EnsureSession's result, and LiveSessionSuite::SetUp asserts it before every
    // test.
    ready = form->EnsureSession();
}

LiveSession::~LiveSession() {
    form->session.close();
    platform.endBrowser();
    // After this the handlers still run during teardown but see a null form and drop the event.
    form.reset();
    SetLogHost(nullptr);
    ResetLog();
}

bool LiveSession::load(const std::string& path, int timeoutMs) {
    // The count is taken before navigating, so only a showGrid after this call ends the wait; a
    // timeout returns false.
    const int shown = host.gridShows();
    form->session.sendToPage("Page.navigate", {{"url", pages.url(path)}});
    return host.runUntil([&] { return host.gridShows() > shown; }, timeoutMs);
}

}  // namespace gs::test
