/*
 * Implements the X11 desktop: each method opens its own XSession, which holds the display and
 * swaps in an error handler that drops protocol errors until the session closes.
 * findTopLevelWindow walks Candidates and returns the first window with a matching _NET_WM_PID
 * that is viewable and not transient for another; activateWindow asks the window manager and also
 * raises and focuses directly; sendKeys maps each DesktopKey to a keysym and keycode and fakes
 * events through XTest, syncing after each.
 */
#include "native/x11_desktop.h"

#include "base/log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <thread>

namespace gs {

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The open display for one operation. Windows of other programs can vanish while we look at
// them; the resulting protocol errors must not end the program, so they are ignored meanwhile.
class XSession {
public:
    // The handler is installed on construction and restored in the destructor, so errors are
    // ignored only for the session's life.
    XSession() : display_(XOpenDisplay(nullptr)), previous_(XSetErrorHandler(IgnoreXError)) {}
    ~XSession() {
        if (display_) XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

KeySym SymOf(DesktopKey key) {
    switch (key) {
        case DesktopKey::Shift: return XK_Shift_L;
        case DesktopKey::U: return XK_u;
        case DesktopKey::KeypadDecimal: return XK_KP_Decimal;
        case DesktopKey::BackSpace: return XK_BackSpace;
        case DesktopKey::F12: return XK_F12;
    }
    // Reached only for a value outside the listed enumerators.
    return NoSymbol;
}

std::vector<Window> WindowListProperty(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    // Only format-32 data is taken; Xlib returns such items as longs, hence the unsigned long
    // reads. The length caps the read at 65536 items.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    if (data) XFree(data);
    return out;
}

std::vector<Window> Children(Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    // kids is checked before copying and freed whenever it was set.
    if (XQueryTree(d, w, &root, &parent, &kids, &count) && kids) out.assign(kids, kids + count);
    if (kids) XFree(kids);
    return out;
}

// Clients the window manager lists, else the root's children and their children (a
// reparenting manager without the list puts clients one level down).
std::vector<Window> Candidates(Display* d) {
    const Window root = DefaultRootWindow(d);
    std::vector<Window> list = WindowListProperty(d, root, "_NET_CLIENT_LIST");
    if (!list.empty()) return list;
    for (Window top : Children(d, root)) {
        list.push_back(top);
        for (Window inner : Children(d, top)) list.push_back(inner);
    }
    return list;
}

bool IsBrowserTopLevel(Display* d, Window w, pid_t pid) {
    const std::vector<Window> pids = WindowListProperty(d, w, "_NET_WM_PID");
    // The first _NET_WM_PID item is the pid; a window without the property never matches.
    if (pids.empty() || static_cast<pid_t>(pids[0]) != pid) return false;
    XWindowAttributes attributes{};
    // Unmapped windows and those transient for another window are passed over, leaving the
    // browser's main window.
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) return false;
    Window owner = None;
    return !XGetTransientForHint(d, w, &owner) || owner == None;
}

}  // namespace

int X11Desktop::sendKeys(const std::vector<KeyStep>& steps) {
    XSession x;
    int major = 0, minor = 0, event = 0, error = 0;
    if (!x.get() || !XTestQueryExtension(x.get(), &event, &error, &major, &minor)) {
        LogLine("Desktop keys not sent (no X display with XTest): " + DescribeKeySteps(steps));
        return 0;
    }
    int sent = 0;
    for (const KeyStep& step : steps) {
        const KeyCode code = XKeysymToKeycode(x.get(), SymOf(step.key));
        if (code == 0) {
            LogLine(std::string("Desktop key not on this keyboard: ") + DesktopKeyName(step.key));
            continue;
        }
        if (XTestFakeKeyEvent(x.get(), code, step.down ? True : False, CurrentTime)) ++sent;
        // Syncing after each event sends it to the server before any pause, so the pauses separate
        // the keys as the server sees them.
        XSync(x.get(), False);
        if (step.pauseAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseAfterMs));
    }
    return sent;
}

DesktopWindow X11Desktop::findTopLevelWindow(pid_t pid) {
    XSession x;
    if (!x.get()) {
        LogLine("No X display: the browser's window cannot be looked for");
        return 0;
    }
    for (Window w : Candidates(x.get()))
        if (IsBrowserTopLevel(x.get(), w, pid)) return w;
    return 0;
}

void X11Desktop::activateWindow(DesktopWindow window) {
    XSession x;
    if (!x.get() || window == 0) return;
    Display* d = x.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request comes from a tool acting for the user
    event.xclient.data.l[1] = CurrentTime;
    // The message goes to the root with the substructure masks, where the window manager listens
    // for it.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without a window manager nobody answers the message: raise and focus directly as well.
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // Flushes the raise and focus before XSession closes the display.
    XSync(d, False);
}

}  // namespace gs
