#pragma once
// A fresh folder for one unit test, its real path ending in "/", removed with its content.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace gs::test {

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/gs_unit_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        path_ = std::filesystem::canonical(made ? made : "/nonexistent").string() + "/";
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // Writes name (its folders created) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = file(name);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    std::string path_;
};

}  // namespace gs::test
