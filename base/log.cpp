/*
 * Keeps the program's trace targets as process-wide state: a status-bar host, a save-log flag,
 * descriptors of the day's log and data files and a chat-log folder. The Set functions and
 * OpenDayFiles fill it in, and ResetLog clears it. LogLine sends each text to the host and, when
 * saving is on, appends one timestamped CR LF line to the log descriptor; LogError adds standard
 * error, and AppendDataText writes raw text to the data descriptor. One mutex guards both
 * descriptors, so each line is written whole and OpenDayFiles can swap files while other threads
 * write.
 */
#include "base/log.h"

#include "base/host.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace gs {

namespace {

// Read by LogLine on any thread without the mutex, hence atomic; nullptr means no status bar.
std::atomic<Host*> g_logHost{nullptr};
std::atomic<bool> g_saveLog{false};
std::mutex g_fileMutex;  // one whole line per append, whatever the thread
// -1 means no file: LogLine and AppendDataText then drop their text without an error.
int g_logFd = -1;
int g_dataFd = -1;
// Joined to the chat file name with no separator added, so "logs/" with name "q" gives "logs/q_"
// followed by the stamp.
std::string g_chatLogDir;

struct LocalTime {
    std::tm tm{};
    int ms = 0;
};

LocalTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    LocalTime lt;
    localtime_r(&t, &lt.tm);
    // Taken from the same instant as t, so the milliseconds belong to the seconds shown; for
    // example, 1234567 ms since the epoch gives 567.
    lt.ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return lt;
}

// O_APPEND moves to the current end on every write, so other writers' additions are kept.
int OpenShared(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    return fd;
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop continues from done until all are
        // out.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing is reported as ENOSPC, so the loop cannot spin forever.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void WriteStandardError(const std::string& text) {
    const std::string line = "gridscope: " + text + "\n";
    // A failure here is dropped, since standard error is the last place a report can go.
    [[maybe_unused]] const int ignored = WriteAll(STDERR_FILENO, line);
}

}  // namespace

std::string LogTimestamp() {
    const LocalTime lt = Now();
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d:%03d", lt.tm.tm_year + 1900,
                  lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.ms);
    return buf;
}

std::string DayStamp() {
    const LocalTime lt = Now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1, lt.tm.tm_mday);
    return buf;
}

void LogLine(const std::string& text) {
    // Building the line or the host's setStatusText may throw; everything is caught so that
    // logging never fails towards its caller.
    try {
        // The status bar gets the bare text, even when saving is off.
        if (Host* host = g_logHost.load()) host->setStatusText(text);
        if (!g_saveLog.load()) return;
        std::string line = LogTimestamp();
        line.reserve(line.size() + text.size() + 3);
        line += ' ';
        line += text;
        line += "\r\n";
        // The lock is taken only after the line is built, so formatting never holds up other
        // threads.
        std::lock_guard lock(g_fileMutex);
        // A log file that cannot be written is dropped silently: logging never fails towards the
        // caller, and failures that matter also go through LogError.
        if (g_logFd >= 0) [[maybe_unused]] const int ignored = WriteAll(g_logFd, line);
    } catch (...) {
    }
}

void LogError(const std::string& text) {
    LogLine(text);
    WriteStandardError(text);
}

std::string AppendDataText(const std::string& text) {
    int error = 0;
    {
        std::lock_guard lock(g_fileMutex);
        if (g_dataFd >= 0) error = WriteAll(g_dataFd, text);
    }
    // The error is reported only after the lock is released: LogError goes through LogLine, which
    // takes the same non-recursive mutex.
    if (error == 0) return {};
    // Extracted rows that never reach the file are lost data: say so where a person looks.
    const std::string message = "AppendDataText - Error " + std::string(std::strerror(error));
    LogError(message);
    return message;
}

void WriteChatLog(const std::string& name, const std::string& text) {
    const LocalTime lt = Now();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1,
                  lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.ms);
    // The stamp has 17 digits down to milliseconds, so two answers under one name get distinct
    // files unless they fall in the same millisecond.
    const std::string path = g_chatLogDir + name + "_" + stamp + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(path + ": " + std::strerror(errno));
    const std::string content = text + "\r\n";
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose runs even after a short fwrite, so the handle is always released before either
    // failure throws.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error(path + ": write failed");
}

void SetLogHost(Host* host) { g_logHost.store(host); }
void SetSaveLog(bool on) { g_saveLog.store(on); }
void SetChatLogDir(const std::string& dir) { g_chatLogDir = dir; }

void OpenDayFiles(const std::string& logDir, const std::string& date) {
    // Both files are opened before the lock is taken; if the second fails, the first is closed and
    // the old pair stays in use.
    const int logFd = OpenShared(logDir + date + ".txt");
    int dataFd = -1;
    try {
        dataFd = OpenShared(logDir + date + "_data.txt");
    } catch (...) {
        ::close(logFd);
        throw;
    }
    // Swapped under the mutex, so a writer sees either the old pair or the new one, never a mix.
    std::lock_guard lock(g_fileMutex);
    if (g_logFd >= 0) ::close(g_logFd);
    if (g_dataFd >= 0) ::close(g_dataFd);
    g_logFd = logFd;
    g_dataFd = dataFd;
}

void ResetLog() {
    std::lock_guard lock(g_fileMutex);
    if (g_logFd >= 0) ::close(g_logFd);
    if (g_dataFd >= 0) ::close(g_dataFd);
    g_logFd = g_dataFd = -1;
    g_saveLog = false;
    g_logHost = nullptr;
    g_chatLogDir.clear();
}

}  // namespace gs
