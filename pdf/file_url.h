#pragma once

#include <string>

namespace gs {

// A local path as a file URL: "file://" + the absolute path (a relative path is taken from the
// current folder), with every byte percent-encoded that a file URL cannot carry as it is:
// controls, blank, non-ASCII, and " # % < > ? ` { } | \ . A text already starting with
// "file:///" is taken to be a URL and kept as it is.
std::string PathToFileUrl(const std::string& path);

}  // namespace gs
