#pragma once
// A fresh folder for one unit test, its real path ending in "/", removed with its content.

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace gs::test {

class ScratchDir {
public:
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
    TempDir dir_;
    std::string path_ = std::filesystem::canonical(dir_.path()).string() + "/";
};

}  // namespace gs::test
