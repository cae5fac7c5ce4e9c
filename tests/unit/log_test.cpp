/*
 * Checks the logging functions, which share process-wide state: the host that shows each line as
 * status text, the day files opened by OpenDayFiles, the SaveLog switch and the chat log folder.
 * The fixture calls ResetLog before and after each test so nothing carries over. It points the log
 * at a fresh temporary folder and a FakeHost, and opens files for the fixed day 20240501. The
 * tests cover status display, line format, local timestamps, data appends, error reporting,
 * concurrent writers and chat files.
 */
#include "base/log.h"

#include "base/text.h"
#include "tests/fakes/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace gs {
namespace {

namespace fs = std::filesystem;

// Matches yyyy/mm/dd hh:nn:ss:zzz with a colon before the milliseconds; used alone and inside
// whole-line patterns.
const char* const kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3})";

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLog();
        char tmpl[] = "/tmp/gs_log_unit_XXXXXX";
        // File names are appended to dir_ directly, so the trailing slash is needed.
        dir_ = std::string(::mkdtemp(tmpl)) + "/";
        SetLogHost(&host_);
    }
    void TearDown() override {
        ResetLog();
        fs::remove_all(dir_);
    }
    void Open() { OpenDayFiles(dir_, "20240501"); }
    std::string LogFile() const { return ReadFileBytes(dir_ + "20240501.txt").value_or("<missing>"); }
    std::string DataFile() const { return ReadFileBytes(dir_ + "20240501_data.txt").value_or("<missing>"); }

    test::FakeHost host_;
    std::string dir_;
};

TEST_F(LogTest, SaveLogOffShowsTheTextButWritesNothing) {
    Open();
    LogLine("HTTPServer:Active");
    EXPECT_EQ(host_.status, "HTTPServer:Active");
    // OpenDayFiles creates the log file even though nothing goes into it while SaveLog is off.
    EXPECT_EQ(LogFile(), "");  // created, and empty
}

// Lines logged before the files open still reach the status text, but they are not kept and
// written later.
TEST_F(LogTest, NothingIsWrittenBeforeTheFilesAreOpen) {
    SetSaveLog(true);
    LogLine("early");
    AppendDataText("early");
    EXPECT_EQ(host_.status, "early");
    Open();
    EXPECT_EQ(LogFile(), "");
    EXPECT_EQ(DataFile(), "");
}

TEST_F(LogTest, LinesAreTimestampBlankTextCrLfInUtf8AndAppended) {
    // The earlier contents must stay in front, so opening appends rather than truncates.
    std::ofstream(dir_ + "20240501.txt", std::ios::binary) << "kept\r\n";
    Open();
    SetSaveLog(true);
    LogLine("");
    LogLine("HTTPServer:Active");
    LogLine("CDP初期化に失敗しました。");
    LogLine("two\r\nlines");  // written unchanged: only the first carries the timestamp
    // An empty text still gets the stamp and one blank. The two-line text keeps its inner CRLF,
    // and the line end follows 'lines'.
    const std::regex expected(std::string("kept\r\n") + kStamp + " \r\n" + kStamp + " HTTPServer:Active\r\n" +
                              kStamp + " CDP初期化に失敗しました。\r\n" + kStamp + " two\r\nlines\r\n");
    EXPECT_TRUE(std::regex_match(LogFile(), expected)) << LogFile();
}

// Sets the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
public:
    // The old value is saved only if TZ was set, so the destructor can restore either 'unset' or
    // that exact value. tzset makes the C library read the change.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// Wall-clock milliseconds, truncated, used to bracket the logged stamp.
long long RealtimeMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The instant a "yyyy/mm/dd hh:nn:ss:zzz" local time stands for, in ms since the epoch.
long long StampInstantMs(const std::string& stamp) {
    std::tm tm{};
    // Offsets follow the format: year 0, month 5, day 8, hour 11, minute 14, second 17, ms 20. For
    // example, '2024/05/01 12:34:56:789' gives mktime of that local second, times 1000, plus 789.
    tm.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(stamp.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(stamp.substr(8, 2));
    tm.tm_hour = std::stoi(stamp.substr(11, 2));
    tm.tm_min = std::stoi(stamp.substr(14, 2));
    tm.tm_sec = std::stoi(stamp.substr(17, 2));
    // -1 lets mktime decide on daylight saving under the same TZ the logger used.
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) * 1000 + std::stoi(stamp.substr(20, 3));
}

// The local day as yyyymmdd, the form DayStamp is compared in.
std::string LocalDay(long long ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    return day;
}

TEST_F(LogTest, TimestampIsTheLocalDateAndTime) {
    // A zone far from UTC, with half hours, so that UTC or a whole-hour slip cannot pass.
    const ScopedTimeZone zone("GST-9:30");
    const long long before = RealtimeMs();
    const std::string stamp = LogTimestamp();
    const std::string day = DayStamp();
    const long long after = RealtimeMs();

    ASSERT_TRUE(std::regex_match(stamp, std::regex(kStamp))) << stamp;
    const long long instant = StampInstantMs(stamp);
    constexpr long long kSlackMs = 5;  // both readings truncate to the millisecond
    EXPECT_GE(instant, before - kSlackMs) << stamp;
    EXPECT_LE(instant, after + kSlackMs) << stamp;
    // The day may change between the two readings, so either day is accepted.
    EXPECT_TRUE(day == LocalDay(before) || day == LocalDay(after)) << day;
}

TEST_F(LogTest, DataTextHasNoTimestampAndIgnoresSaveLog) {
    Open();
    AppendDataText("価格\t100\r\n");
    AppendDataText("no line end");
    EXPECT_EQ(DataFile(), "価格\t100\r\nno line end");
    EXPECT_EQ(LogFile(), "");
}

TEST_F(LogTest, DataWriteOnAFullDiskIsReportedEverywhere) {
    // The log file stays a normal file, so the failure can also be seen there.
    fs::create_symlink("/dev/full", dir_ + "20240501_data.txt");  // every write: ENOSPC
    Open();
    SetSaveLog(true);
    testing::internal::CaptureStderr();
    const std::string error = AppendDataText("row\r\n");
    const std::string stderrText = testing::internal::GetCapturedStderr();
    // The text is the function name, ' - Error ' and the system's message.
    EXPECT_EQ(error, "AppendDataText - Error No space left on device");
    EXPECT_EQ(host_.status, error);
    EXPECT_EQ(stderrText, "gridscope: " + error + "\n");
    EXPECT_NE(LogFile().find(" " + error + "\r\n"), std::string::npos);
    EXPECT_EQ(AppendDataText(""), "");  // nothing to write, nothing failed
}

TEST_F(LogTest, LogErrorAlsoReachesStandardErrorWithoutALogFile) {
    testing::internal::CaptureStderr();
    LogError("TForm1 - Error Cannot create folder");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gridscope: TForm1 - Error Cannot create folder\n");
    EXPECT_EQ(host_.status, "TForm1 - Error Cannot create folder");
}

TEST_F(LogTest, TwoThreadsNeverCutALine) {
    SetLogHost(nullptr);  // the status bar is the main thread's; this test is about the file
    Open();
    SetSaveLog(true);
    // Every line must match the full padding, so a line torn by the other thread fails the
    // pattern.
    const std::string padding(300, 'x');
    auto writer = [&](char name) {
        for (int i = 0; i < 10000; ++i) LogLine(std::string(1, name) + std::to_string(i) + padding);
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    const std::string all = LogFile();
    const std::regex line(std::string(kStamp) + " ([AB])(\\d+)" + padding);
    // Holds the counter that each thread's next line must carry, starting at 0.
    int next[2] = {0, 0};
    int lines = 0;
    bool whole = true;
    ForEachLine(all, [&](std::string_view l) {
        std::match_results<std::string_view::const_iterator> m;
        if (!std::regex_match(l.begin(), l.end(), m, line)) {
            whole = false;
            return;
        }
        const int who = m[1].str() == "A" ? 0 : 1;
        whole = whole && std::stoi(m[2].str()) == next[who]++;  // each thread's lines whole and in order
        ++lines;
    });
    EXPECT_TRUE(whole);
    // Two threads of 10000 lines each.
    EXPECT_EQ(lines, 20000);
}

TEST_F(LogTest, ChatLogIsOneFilePerCallNamedByTheTime) {
    SetChatLogDir(dir_);
    WriteChatLog("ChatGPT_abc", "答え");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // The name is the given prefix, an underscore, 17 digits and .txt.
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(ChatGPT_abc_\d{17}\.txt)"))) << names[0];
    // The text is written as given, with CRLF appended.
    EXPECT_EQ(ReadFileBytes(dir_ + names[0]), "答え\r\n");

    // With a folder that does not exist, the write throws.
    SetChatLogDir(dir_ + "missing/");
    EXPECT_THROW(WriteChatLog("x", "y"), std::runtime_error);
}

}  // namespace
}  // namespace gs
