#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it when the
// object goes away. Use one per test for program homes, profiles and output files.

#include <string>

namespace gs::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path without a trailing "/".
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace gs::test
