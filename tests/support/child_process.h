#pragma once
// Programs that test fixtures start (servers, openssl): an argument vector, no shell, output
// appended to a log file. A child dies with the test process, so a crashed test leaves none.

#include <string>
#include <sys/types.h>
#include <vector>

namespace gs::test {

// Starts args[0] (a path) with the given arguments; throws std::runtime_error when fork fails.
pid_t SpawnChild(const std::vector<std::string>& args, const std::string& logPath);
// Starts it and waits for its end; true when it exited with status 0.
bool RunChild(const std::vector<std::string>& args, const std::string& logPath);
// The whole content of a file, empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace gs::test
