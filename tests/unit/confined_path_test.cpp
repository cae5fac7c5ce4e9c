/*
 * Tests the two checks that keep a requested name inside the program folder. IsLexicallyInside
 * judges the text alone: it resolves "." and "..", treats backslash as a separator, and rejects
 * absolute paths, empty names and embedded NUL bytes. ResolveInside consults the real file system,
 * following symlinks. It reports Found with the resolved path, Outside, or NotFound with a reason.
 * The fixture surrounds a folder app/ with links and special files that point in and out.
 */
#include "base/confined_path.h"

#include "tests/fakes/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {
namespace {

namespace fs = std::filesystem;

// "a/.." resolves to the folder itself and counts as inside. The explicit length of 12 keeps the
// NUL byte in the string, so the text after it is really checked.
TEST(IsLexicallyInside, ResolvesDotsByTheTextAlone) {
    const std::pair<std::string, bool> cases[] = {
        {"job.txt", true},       {"a/../x.txt", true},  {"./a//b/./c", true},
        {"a/..", true},          {"jobs\\..\\..\\x", true},
        {"../x.txt", false},     {"/etc/passwd", false}, {"a/../../x", false},
        {"..", false},           {"a/./../..", false},   {"", false},
        {std::string("job\0/../../x", 12), false},
    };
    for (const auto& [name, inside] : cases) EXPECT_EQ(IsLexicallyInside(name), inside) << name;
}

// A program folder "app/" beside a file "secret.txt" that no name may reach.
class ResolveInsideTest : public ::testing::Test {
protected:
    // root.path() ends with a slash, so "app/" appends directly. The links cover a file outside, a
    // folder outside, a relative link inside, and a dangling target; the FIFO is a non-regular
    // file.
    void SetUp() override {
        app = root.path() + "app/";
        root.write("secret.txt", "outside");
        root.write("app/job.txt", "inside");
        root.write("app/sub/deep.txt", "inside");
        fs::create_directory(root.file("app/folder"));
        fs::create_symlink(root.file("secret.txt"), root.file("app/link-out.txt"));
        fs::create_symlink(root.path(), root.file("app/dir-out"));
        fs::create_symlink("sub/deep.txt", root.file("app/link-in.txt"));
        fs::create_symlink(root.file("app/nowhere"), root.file("app/dangling"));
        ::mkfifo(root.file("app/pipe").c_str(), 0644);
    }
    test::ScratchDir root;
    std::string app;
};

// Found gives the path with symlinks resolved, so link-in.txt reports sub/deep.txt. Outside
// follows even a linked folder out of app. Missing, dangling, directory and FIFO names are
// NotFound.
TEST_F(ResolveInsideTest, DecidesOnTheRealPath) {
    struct Case {
        std::string name;
        Confinement where;
        std::string path;  // Found: relative to the root
    };
    const Case cases[] = {
        {"job.txt", Confinement::Found, "app/job.txt"},
        {"sub/../job.txt", Confinement::Found, "app/job.txt"},
        {"link-in.txt", Confinement::Found, "app/sub/deep.txt"},
        {"link-out.txt", Confinement::Outside, ""},
        {"dir-out/secret.txt", Confinement::Outside, ""},
        {"../secret.txt", Confinement::Outside, ""},
        {"missing.txt", Confinement::NotFound, ""},
        {"dangling", Confinement::NotFound, ""},
        {"folder", Confinement::NotFound, ""},
        {"folder/", Confinement::NotFound, ""},
        {"pipe", Confinement::NotFound, ""},  // opening it would block
    };
    for (const Case& c : cases) {
        const ConfinedFile file = ResolveInside(app, c.name);
        EXPECT_EQ(file.where, c.where) << c.name;
        // path is filled in only for Found, and reason only for NotFound.
        EXPECT_EQ(file.path, c.path.empty() ? "" : root.file(c.path)) << c.name;
        EXPECT_EQ(file.reason.empty(), c.where != Confinement::NotFound) << c.name << ": " << file.reason;
    }
}

TEST_F(ResolveInsideTest, UnreadableFileIsNotFound) {
    // Skipped when running as root, because permission bits would not stop the read and the case
    // could not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ::chmod(root.file("app/job.txt").c_str(), 0);
    const ConfinedFile file = ResolveInside(app, "job.txt");
    EXPECT_EQ(file.where, Confinement::NotFound);
    EXPECT_EQ(file.reason, "Permission denied");
}

}  // namespace
}  // namespace gs
