/*
 * Splits the given path at its last "/" into folder and name, then fills in the default name and
 * forces the extension.
 */
#include "native/capture_path.h"

#include "base/text.h"

namespace gs {

std::string CaptureOutputPath(const std::string& given, const std::string& outDir, const std::string& defaultName,
                              const std::string& extension) {
    const std::size_t slash = given.rfind('/');
    // The folder keeps its trailing "/"; outDir is joined as it stands, with no separator added.
    const std::string folder = slash == std::string::npos ? outDir : given.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (name.empty()) name = defaultName;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // Only the found extension is lowered, so it matches only when extension is given in lower
    // case: with ".png", "shot.PNG" stays, "shot.jpg" becomes "shot.png" and "a.b" becomes
    // "a.png".
    if (ToLowerAscii(ext) != extension) name = stem + extension;
    return folder + name;
}

}  // namespace gs
