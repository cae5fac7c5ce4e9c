/*
 * TForm1 is both the Qt main window and the Host that the Form talks to. Host calls from other
 * threads become events posted to the window and run in customEvent on the main thread. The three
 * window timers are indexed by TimerId. Status texts are merged through statusMutex_,
 * pendingStatus_ and statusQueued_ so that at most one display call is queued at a time. form_ is
 * created last in the constructor, after the controls and timer connections it relies on exist.
 */
#pragma once
// The main window: builds the controls, implements the Host interface on Qt's event loop, and
// forwards every event to the window-free Form.

#include "app/form.h"
#include "base/display_text.h"
#include "base/host.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace gs {

class GridModel;

class TForm1 : public QMainWindow, public Host {
public:
    TForm1(Platform& platform, const std::string& appDir);
    ~TForm1() override;

    Form& form() { return *form_; }

    // Host
    void postMessage(int message, int wparam, std::string text) override;
    void processMessages() override;
    void waitForEvents(int maxMs) override;
    void runOnMainThread(const std::function<void()>& fn) override;
    void setTimer(TimerId id, int intervalMs, bool enabled) override;
    bool timerEnabled(TimerId id) const override;
    int timerInterval(TimerId id) const override;
    std::uint32_t tickCount() const override;
    void setStatusText(const std::string& text) override;
    void addMemoLine(const std::string& line) override;
    void setMemoText(const std::string& text) override;
    void setClipboardText(const std::string& text) override;
    void bringToFront() override;
    void showGrid(GridRows rows, int columnWidth) override;

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // enabled is kept apart from the QTimer because an enabled timer with interval 0 is never
    // started, so isActive() alone would report it as disabled.
    struct WindowTimer {
        QTimer timer;
        bool enabled = false;
    };
    void buildControls();
    void applyPlacement();
    void Button1Click();
    void showPendingStatus();
    WindowTimer& timerFor(TimerId id);
    const WindowTimer& timerFor(TimerId id) const;

    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    MemoBuffer memo_;  // Memo1's text, bounded
    QTableView* StringDBGrid1 = nullptr;
    GridModel* gridModel_ = nullptr;
    // Indexed by static_cast<int>(TimerId); one slot for each of the three enum values.
    WindowTimer timers_[3];
    QElapsedTimer clock_;
    // Atomic because runOnMainThread and setStatusText read it on other threads.
    std::atomic<bool> closing_{false};
    std::mutex statusMutex_;
    std::string pendingStatus_;  // latest status text not shown yet
    // Read and written only under statusMutex_, together with pendingStatus_.
    bool statusQueued_ = false;  // a showPendingStatus call is on its way
    // Main thread only; once set, timer ticks and posted messages no longer reach form_.
    bool closed_ = false;
    // Declared last, so it is destroyed before the timers, mutex and status fields that its
    // teardown may still use.
    std::unique_ptr<Form> form_;
};

}  // namespace gs
