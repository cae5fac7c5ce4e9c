#include "base/log.h"

#include "base/text.h"
#include "tests/fakes/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace gs {
namespace {

namespace fs = std::filesystem;

const char* const kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3})";

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLog();
        char tmpl[] = "/tmp/gs_log_unit_XXXXXX";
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
    EXPECT_EQ(LogFile(), "");  // created, and empty
}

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
    std::ofstream(dir_ + "20240501.txt", std::ios::binary) << "kept\r\n";
    Open();
    SetSaveLog(true);
    LogLine("");
    LogLine("HTTPServer:Active");
    LogLine("CDP初期化に失敗しました。");
    LogLine("two\r\nlines");  // written unchanged: only the first carries the timestamp
    const std::regex expected(std::string("kept\r\n") + kStamp + " \r\n" + kStamp + " HTTPServer:Active\r\n" +
                              kStamp + " CDP初期化に失敗しました。\r\n" + kStamp + " two\r\nlines\r\n");
    EXPECT_TRUE(std::regex_match(LogFile(), expected)) << LogFile();
}

TEST_F(LogTest, TimestampIsTheLocalDateAndTime) {
    const std::string day = DayStamp();
    const std::string stamp = LogTimestamp();
    ASSERT_TRUE(std::regex_match(stamp, std::regex(kStamp))) << stamp;
    ASSERT_TRUE(std::regex_match(day, std::regex(R"(\d{8})"))) << day;
    // Taken a moment apart, the two agree on the day unless midnight fell in between.
    const std::string stampDay = stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2);
    if (stamp.substr(11, 8) != "00:00:00") {
        EXPECT_EQ(stampDay, day);
    }
}

TEST_F(LogTest, DataTextHasNoTimestampAndIgnoresSaveLog) {
    Open();
    AppendDataText("価格\t100\r\n");
    AppendDataText("no line end");
    EXPECT_EQ(DataFile(), "価格\t100\r\nno line end");
    EXPECT_EQ(LogFile(), "");
}

TEST_F(LogTest, TwoThreadsNeverCutALine) {
    SetLogHost(nullptr);  // the status bar is the main thread's; this test is about the file
    Open();
    SetSaveLog(true);
    const std::string padding(300, 'x');
    auto writer = [&](char name) {
        for (int i = 0; i < 10000; ++i) LogLine(std::string(1, name) + std::to_string(i) + padding);
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    const std::string all = LogFile();
    const std::regex line(std::string(kStamp) + " ([AB])(\\d+)" + padding);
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
    EXPECT_EQ(lines, 20000);
}

TEST_F(LogTest, ChatLogIsOneFilePerCallNamedByTheTime) {
    SetChatLogDir(dir_);
    WriteChatLog("ChatGPT_abc", "答え");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(ChatGPT_abc_\d{17}\.txt)"))) << names[0];
    EXPECT_EQ(ReadFileBytes(dir_ + names[0]), "答え\r\n");

    SetChatLogDir(dir_ + "missing/");
    EXPECT_THROW(WriteChatLog("x", "y"), std::runtime_error);
}

}  // namespace
}  // namespace gs
