#pragma once
// The file that a page capture is written to.

#include <string>

namespace gs {

// Where a capture goes: a bare file name (or nothing) lands in outDir under defaultName; the
// extension becomes the required one unless it already is, in any letter case. An empty file
// name after a folder also takes defaultName.
std::string CaptureOutputPath(const std::string& given, const std::string& outDir, const std::string& defaultName,
                              const std::string& extension);

}  // namespace gs
