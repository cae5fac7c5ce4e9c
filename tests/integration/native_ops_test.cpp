// Downloads from a real HTTP server on loopback and programs started for real: bytes arrive
// intact, failures leave nothing half-written, started programs get their arguments and are reaped.
#include "base/folders.h"
#include "base/log.h"
#include "base/text.h"
#include "native/download_file.h"
#include "native/run_program.h"
#include "tests/support/loop_host.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Fixture that gives each test a temporary home as the program folder, a loop host that receives
// the log, and a loopback page server.
class NativeOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folders_.AppDir = home_.path() + "/";
        // Log lines go to host_, so tests read them as status lines; TearDown clears the pointer
        // so nothing logs into a destroyed host.
        SetLogHost(&host_);
    }
    void TearDown() override { SetLogHost(nullptr); }
    // Status lines since the last call.
    Strings newLines() {
        Strings all = host_.statusLines();
        // seen_ counts the lines already returned; with 3 seen and 5 present, the last two come
        // back.
        Strings fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    std::string read(const std::string& path) { return ReadFileBytes(path).value_or("<missing>"); }
    // Files in the folder whose names hold ".part-": temporary bodies left behind.
    int leftovers(const std::string& folder) {
        int n = 0;
        if (fs::is_directory(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().find(".part-") != std::string::npos) ++n;
        return n;
    }

    test::TempDir home_;
    Folders folders_;
    test::LoopHost host_;
    test::PageServer server_;
    std::size_t seen_ = 0;
};

TEST_F(NativeOpsTest, DownloadWritesTheBodyByteForByteIntoOutOrTheGivenFolder) {
    std::string binary;
    // 7919 is odd, so i * 7919 mod 256 cycles through all 256 byte values, zero included, over
    // 300000 bytes; a stop at a NUL or any text conversion would show.
    for (unsigned i = 0; i < 300000; ++i) binary += static_cast<char>((i * 7919u) % 256u);
    server_.set("/data.bin", {"application/octet-stream", binary});
    // A bare file name lands in the out folder; a full path is used as given, as the second
    // download shows.
    DownloadFile(host_, folders_, server_.url("/data.bin"), "file.zip");
    const std::string inOut = folders_.OutDir() + "file.zip";
    EXPECT_EQ(newLines(), Strings{"DownloadFile OK: " + inOut});
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 300000-byte strings.
    EXPECT_TRUE(read(inOut) == binary);

    const std::string given = home_.file("d.bin");
    DownloadFile(host_, folders_, server_.url("/data.bin"), given);
    EXPECT_EQ(newLines(), Strings{"DownloadFile OK: " + given});
    EXPECT_TRUE(read(given) == binary);
    EXPECT_EQ(leftovers(folders_.OutDir()) + leftovers(home_.path()), 0);
}

TEST_F(NativeOpsTest, AnHttpErrorFailsAndKeepsTheOlderFile) {
    // The fourth field makes the server answer this path with status 404.
    server_.set("/gone", {"text/html", "<h1>Not here</h1>", 0, 404});
    const std::string target = home_.file("keep.txt");
    // This older content must survive the failed download unchanged.
    std::ofstream(target) << "older";
    DownloadFile(host_, folders_, server_.url("/gone"), target);
    EXPECT_EQ(newLines(), Strings{"DownloadFile failed: " + server_.url("/gone") + " (HTTP 404)"});
    EXPECT_EQ(read(target), "older");

    // A path the server was never given also answers 404, and nothing appears in the out folder.
    DownloadFile(host_, folders_, server_.url("/never-set"), "new.txt");
    EXPECT_EQ(newLines(), Strings{"DownloadFile failed: " + server_.url("/never-set") + " (HTTP 404)"});
    EXPECT_FALSE(fs::exists(folders_.OutDir() + "new.txt"));
    EXPECT_EQ(leftovers(home_.path()) + leftovers(folders_.OutDir()), 0);
}

TEST_F(NativeOpsTest, DownloadFailuresAreNamedByTheirStage) {
    server_.set("/a.txt", {"text/plain", "abc"});
    const std::string missingFolder = home_.file("no/such/dir/a.txt");
    // The target folder does not exist, so the write stage fails with the errno text, the overall
    // failure line follows, and no folder gets created.
    DownloadFile(host_, folders_, server_.url("/a.txt"), missingFolder);
    EXPECT_EQ(newLines(), (Strings{"DownloadFile: write failed: No such file or directory",
                                   "DownloadFile failed: " + server_.url("/a.txt")}));
    EXPECT_FALSE(fs::exists(home_.file("no")));

    // An empty URL or an empty file name each produce the same single line.
    DownloadFile(host_, folders_, "", "x");
    DownloadFile(host_, folders_, server_.url("/a.txt"), "");
    EXPECT_EQ(newLines(), (Strings{"DownloadFile: empty url or filename", "DownloadFile: empty url or filename"}));

    // Nothing listens on port 1 of loopback; a local file is no web address.
    for (const std::string url : {"http://127.0.0.1:1/x", "file:///etc/hostname"}) {
        DownloadFile(host_, folders_, url, "x.txt");
        const Strings lines = newLines();
        // Each bad address gives exactly two lines; only the first, which names the open stage, is
        // compared.
        ASSERT_EQ(lines.size(), 2u) << url;
        EXPECT_EQ(lines[0], "DownloadFile: InternetOpenUrl failed: " + url);
    }
    EXPECT_FALSE(fs::exists(folders_.OutDir() + "x.txt"));
}

// Children of this process that have ended but were not waited for.
int Zombies() {
    int n = 0;
    // Scans every /proc entry; entries that are not processes have no stat file, so the failed
    // getline skips them.
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may itself contain spaces or ')', so parsing starts
        // after the last ')', where the state and the parent pid follow.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // Counts entries in state Z whose parent is this test process.
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' && ppid == getpid()) ++n;
    }
    closedir(proc);
    return n;
}

TEST_F(NativeOpsTest, RunProgramPassesShellSplitArgumentsWithoutAShellAndReapsTheChild) {
    const std::string script = folders_.AppDir + "write_args.sh";
    // The script writes each argument in brackets to args.txt in its working folder; the file is
    // awaited in AppDir, so the child must run there.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(pwd)/args.txt\"\n";
    ::chmod(script.c_str(), 0755);
    const ProgramStart start =
        RunProgram("write_args.sh", "one 'two words' \"three $HOME\" ';touch' \"$(id)\"", folders_);
    ASSERT_TRUE(start.started) << start.error;
    const std::string out = folders_.AppDir + "args.txt";
    // The file can exist before printf has written to it, so its size is checked too.
    ASSERT_TRUE(host_.runUntil([&] { return fs::exists(out) && fs::file_size(out) > 0; }, 10000));
    EXPECT_EQ(read(out), "[one][two words][three $HOME][;touch][$(id)]");
    // A reaped child leaves no Z entry; the host loop is pumped for up to 10 s while waiting.
    EXPECT_TRUE(host_.runUntil([] { return Zombies() == 0; }, 10000)) << "the child was left a zombie";
}

TEST_F(NativeOpsTest, RunProgramLooksInTheProgramFolderThenPathAndReportsWhatCannotStart) {
    // With no sh in the program folder, resolution falls back to PATH, which here yields
    // /usr/bin/sh.
    EXPECT_EQ(ResolveProgram("sh", folders_), "/usr/bin/sh");
    std::ofstream(folders_.AppDir + "sh") << "not the shell";
    // A file named sh in the program folder wins over PATH, even though it is not executable.
    EXPECT_EQ(ResolveProgram("sh", folders_), folders_.AppDir + "sh");
    EXPECT_EQ(ResolveProgram("no-such-program-xyz", folders_), "");

    const ProgramStart missing = RunProgram("no-such-program-xyz", "", folders_);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "no-such-program-xyz: No such file or directory");
    const std::string broken = folders_.AppDir + "broken.bin";
    // The ELF magic followed by garbage makes exec fail with ENOEXEC, which is reported as its
    // error text.
    std::ofstream(broken) << "\x7f" "ELF garbage";
    ::chmod(broken.c_str(), 0755);
    const ProgramStart bad = RunProgram("broken.bin", "", folders_);
    EXPECT_FALSE(bad.started);
    EXPECT_EQ(bad.error, "Exec format error");
    // An unclosed quote leaves the argument string unsplittable, so nothing starts.
    EXPECT_FALSE(RunProgram("/bin/true", "'open", folders_).started);
}

}  // namespace
}  // namespace gs
