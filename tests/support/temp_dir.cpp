/*
 * Creates a uniquely named directory under the system temp folder with mkdtemp and removes the
 * whole tree in the destructor, ignoring any errors.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace gs::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gridscope-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;  // a destructor must not throw; a leftover temp folder is harmless
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

}  // namespace gs::test
