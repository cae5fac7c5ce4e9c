#pragma once
// The main window as the program's logic sees it: a message queue, two timers, a status bar,
// a memo and a grid. Qt implements it in TForm1; unit tests use a fake with a hand-driven clock.
//
// Danger: processMessages() runs arbitrary handlers (CDP dispatch, bridge calls, timers) inside
// the caller. Every wait that pumps messages can therefore be re-entered by another wait.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gs {

// Window message numbers, kept from the program's original message map.
inline constexpr int WM_CDPMSG = 1124;          // WM_USER + 100: one CDP message from the reader thread
inline constexpr int WM_APP_STEP_DONE = 32868;  // WM_APP + 100: the page said its step is done
inline constexpr int WM_APP_INITCDP = 32968;    // WM_APP + 200: start the CDP session
inline constexpr int WM_APP_ADVANCE = 32969;    // WM_APP + 201: run the next step
inline constexpr int WM_CLOSE = 0x0010;         // close the window (and so the program)
inline constexpr int kCdpConnectionEnded = 2;   // WM_CDPMSG wparam: the connection closed normally
inline constexpr int kDeferredTimer = 0x7FF0;   // private: a timer event held back during an evaluation

// RunnerTimer and WaitTimer are the step runner's; TokenSaveTimer writes token.txt soon after a change.
enum class TimerId { RunnerTimer, WaitTimer, TokenSaveTimer };

// The extracted table shown in the grid: plain rows of texts.
using GridRows = std::vector<std::vector<std::string>>;

class Host {
public:
    virtual ~Host() = default;

    // Queues a message for the main thread. Callable from any thread; never blocks.
    // For WM_CDPMSG, wparam 0 carries one message text, wparam 1 says the reader failed,
    // kCdpConnectionEnded that the browser closed the connection.
    virtual void postMessage(int message, int wparam = 0, std::string text = {}) = 0;

    // Main thread: handles every message and timer event that is due, then returns.
    virtual void processMessages() = 0;
    // Main thread: handles due events, sleeping until one arrives or maxMs pass.
    // Waits use this instead of a fixed sleep so that they return as soon as their event came.
    virtual void waitForEvents(int maxMs) = 0;

    // Runs fn on the main thread and returns when it has run. Callable from any thread;
    // on the main thread it runs fn at once.
    virtual void runOnMainThread(const std::function<void()>& fn) = 0;

    // Window timers. An enabled timer fires every interval ms until disabled; interval 0 never fires.
    virtual void setTimer(TimerId id, int intervalMs, bool enabled) = 0;
    virtual bool timerEnabled(TimerId id) const = 0;
    virtual int timerInterval(TimerId id) const = 0;

    // Milliseconds since an arbitrary start, like the platform's tick count.
    virtual std::uint32_t tickCount() const = 0;

    // Status bar text. Callable from any thread; never blocks.
    virtual void setStatusText(const std::string& text) = 0;
    // Main thread only.
    virtual void addMemoLine(const std::string& line) = 0;
    // Replaces the whole text of the hidden memo (Memo1). Main thread only.
    virtual void setMemoText(const std::string& text) = 0;
    // Replaces the grid: rows[0] is the header; every column columnWidth pixels wide. Main thread only.
    virtual void showGrid(GridRows rows, int columnWidth) = 0;
    // The system clipboard's text. Main thread only; throws when the clipboard cannot be set.
    virtual void setClipboardText(const std::string& text) = 0;
    // Brings the main window to the front (raise and activate). Main thread only.
    virtual void bringToFront() = 0;
};

}  // namespace gs
