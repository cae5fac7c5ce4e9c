#pragma once
// DownloadFile: fetches a URL over HTTP(S) and stores the body in a file. The body goes to a
// temporary file beside the target and is renamed into place only when the whole body came with
// a status below 400, so a failed download never leaves a partial file nor harms an older one.

#include <string>

namespace gs {

class Host;
struct Folders;

// Logs every outcome. The transfer runs on a thread of its own while the calling (main) thread
// keeps handling the window's events; it returns once the transfer has ended and been logged.
void DownloadFile(Host& host, const Folders& folders, const std::string& url, const std::string& path);

}  // namespace gs
