#include "app/unit1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <stdexcept>

#include "app/grid_model.h"
#include "app/thread_handover.h"
#include "base/display_text.h"
#include "base/log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <future>
#include <string_view>

namespace gs {

namespace {

// A posted window message; Qt delivers it to customEvent on the main thread, in posting order.
class MessageEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 100);
    MessageEvent(int m, int w, std::string body) : QEvent(kType), message(m), wparam(w), text(std::move(body)) {}
    int message, wparam;
    std::string text;
};

// Work handed over by another thread. Destroyed unrun (the window went away), it breaks its
// promise (if someone waits on it), so the waiting thread never hangs.
class CallEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 101);
    CallEvent(std::function<void()> f, std::shared_ptr<std::promise<void>> p)
        : QEvent(kType), fn(std::move(f)), done(std::move(p)) {}
    std::function<void()> fn;
    std::shared_ptr<std::promise<void>> done;
};

bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void Post(QObject* receiver, QEvent* event) {
    MarkHandedOver(event);
    QCoreApplication::postEvent(receiver, event);
}

}  // namespace

TForm1::TForm1(Platform& platform, const std::string& appDir) {
    clock_.start();
    setWindowTitle("Gridscope");
    buildControls();
    for (auto& t : timers_) t.timer.setSingleShot(false);
    const TimerId ids[] = {TimerId::RunnerTimer, TimerId::WaitTimer, TimerId::TokenSaveTimer};
    for (TimerId id : ids)
        connect(&timerFor(id).timer, &QTimer::timeout, this, [this, id] {
            if (!closed_) form_->HandleTimer(id);
        });
    SetLogHost(this);
    form_ = std::make_unique<Form>(*this, platform, appDir);
    form_->Construct();
    applyPlacement();
}

TForm1::~TForm1() {
    closed_ = true;  // the Form's teardown still pumps events; none may reach it
    closing_ = true;
    SetLogHost(nullptr);
}

void TForm1::buildControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* Panel1 = new QWidget(central);
    Panel1->setFixedHeight(33);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 6, 0, 3);
    row->setSpacing(6);
    Edit1 = new QLineEdit("https://", Panel1);
    Memo1 = new QPlainTextEdit("Memo1", Panel1);
    Memo1->setVisible(false);
    memo_.setText("Memo1");
    Button1 = new QPushButton("Go", Panel1);
    Button1->setFixedWidth(73);
    row->addWidget(Edit1, 1);
    row->addWidget(Memo1);
    row->addWidget(Button1);
    setTabOrder(Edit1, Memo1);
    setTabOrder(Memo1, Button1);
    StringDBGrid1 = new QTableView(central);
    gridModel_ = new GridModel(StringDBGrid1);
    StringDBGrid1->setModel(gridModel_);
    StringDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringDBGrid1->verticalHeader()->setVisible(false);  // the grid has no fixed columns
    layout->addWidget(Panel1);
    layout->addWidget(StringDBGrid1, 1);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(true);
    Edit1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm1::applyPlacement() {
    const WindowPlacement& p = form_->placement;
    resize(p.width, p.height);
    if (!p.centred) {
        move(p.left, p.top);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center().x() - p.width / 2, area.center().y() - p.height / 2);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Button1Click() {
    try {
        form_->Button1Click(Edit1->text().toStdString());
    } catch (const std::exception& e) {
        LogLine(std::string("Go - Error ") + e.what());
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Let the window paint before the browser start blocks the main thread.
    QTimer::singleShot(0, this, [this] { form_->FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        closing_ = true;
        // Saved as the sizes that resize() takes back at the next start, so the window never creeps.
        form_->FormClose({y(), x(), width(), height()});
    }
    event->accept();
    QCoreApplication::quit();
}

void TForm1::customEvent(QEvent* event) {
    MarkTakenOver(event);
    if (event->type() == MessageEvent::kType) {
        auto* m = static_cast<MessageEvent*>(event);
        if (m->message == WM_CLOSE) close();
        else if (!closed_) form_->HandleMessage(m->message, m->wparam, std::move(m->text));
    } else if (event->type() == CallEvent::kType) {
        auto* c = static_cast<CallEvent*>(event);
        try {
            c->fn();
            if (c->done) c->done->set_value();
        } catch (...) {
            if (c->done) c->done->set_exception(std::current_exception());
        }
    }
}

void TForm1::postMessage(int message, int wparam, std::string text) {
    Post(this, new MessageEvent(message, wparam, std::move(text)));
}

void TForm1::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::waitForEvents(int maxMs) {
    // The single-shot timer bounds the sleep; any posted event ends it earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::max(maxMs, 0));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TForm1::runOnMainThread(const std::function<void()>& fn) {
    if (OnMainThread()) {
        fn();
        return;
    }
    if (closing_) throw std::runtime_error("the program is closing");
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    Post(this, new CallEvent(fn, std::move(done)));
    future.get();  // rethrows what fn threw, or broken_promise when the window went away
}

TForm1::WindowTimer& TForm1::timerFor(TimerId id) { return timers_[static_cast<int>(id)]; }
const TForm1::WindowTimer& TForm1::timerFor(TimerId id) const { return timers_[static_cast<int>(id)]; }

void TForm1::setTimer(TimerId id, int intervalMs, bool enabled) {
    WindowTimer& t = timerFor(id);
    t.enabled = enabled;
    t.timer.stop();
    t.timer.setInterval(std::max(intervalMs, 0));
    // Like a window timer, an interval of 0 never fires.
    if (enabled && intervalMs > 0) t.timer.start();
}

bool TForm1::timerEnabled(TimerId id) const { return timerFor(id).enabled; }
int TForm1::timerInterval(TimerId id) const { return timerFor(id).timer.interval(); }
std::uint32_t TForm1::tickCount() const { return static_cast<std::uint32_t>(clock_.elapsed()); }

void TForm1::setStatusText(const std::string& text) {
    if (closing_ && !OnMainThread()) return;
    // Log texts can hold whole pages; the bar shows a bounded prefix of their first line.
    std::string line = StatusLineOf(text);
    // A page load logs dozens of lines between two paints, and only the last of them could ever be
    // seen: the bar takes the latest text once per turn of the event loop.
    {
        std::lock_guard lock(statusMutex_);
        pendingStatus_ = std::move(line);
        if (statusQueued_) return;
        statusQueued_ = true;
    }
    Post(this, new CallEvent([this] { showPendingStatus(); }, nullptr));
}

void TForm1::showPendingStatus() {
    QString text;
    {
        std::lock_guard lock(statusMutex_);
        text = QString::fromUtf8(pendingStatus_.data(), static_cast<qsizetype>(pendingStatus_.size()));
        statusQueued_ = false;
    }
    statusBar()->showMessage(text);
}

// The memo is never shown: its text lives in memo_ and reaches the widget only if it ever is.
void TForm1::addMemoLine(const std::string& line) {
    memo_.addLine(line);
    if (Memo1->isVisible()) Memo1->appendPlainText(QString::fromStdString(BoundedForDisplay(line)));
}

void TForm1::setMemoText(const std::string& text) {
    memo_.setText(text);
    if (Memo1->isVisible()) Memo1->setPlainText(QString::fromStdString(memo_.text()));
}

void TForm1::setClipboardText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("clipboard is not available");
    clipboard->setText(QString::fromStdString(text));
}

void TForm1::bringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TForm1::showGrid(GridRows rows, int columnWidth) {
    gridModel_->setRows(std::move(rows));
    // After the reset: a reset model gives its columns the view's default width again.
    StringDBGrid1->horizontalHeader()->setDefaultSectionSize(columnWidth);
    for (int c = 0; c < gridModel_->columnCount(); ++c) StringDBGrid1->setColumnWidth(c, columnWidth);
}

}  // namespace gs
