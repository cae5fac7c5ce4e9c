/*
 * Downloads an address with libcurl on a worker thread while the main thread keeps handling
 * events. DownloadFile resolves the target path, starts a worker that runs Transfer, and pumps
 * host events until the worker posts its done task, then joins it. Transfer streams the body
 * through OnBody into a TempBody, a temporary file beside the target that is renamed into place
 * only when the transfer succeeds and removed otherwise. Results are only logged; the caller gets
 * nothing back.
 */
#include "native/download_file.h"

#include "base/folders.h"
#include "base/host.h"
#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {

namespace {

// The body's temporary file, created on the first byte so that an address that cannot be
// opened is reported as such even when the folder is missing too.
struct TempBody {
    // tempPath stays empty until the file exists and is cleared after the rename, so the
    // destructor removes only a file that was never published.
    std::string target, tempPath, writeError;
    int fd = -1;

    ~TempBody() {
        if (fd >= 0) ::close(fd);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
    }
    bool open() {
        if (fd >= 0) return true;
        // mkostemp fills in the X's to get a unique name; keeping the file beside the target keeps
        // the later rename on one file system.
        std::string pattern = target + ".part-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return fail();
        tempPath = pattern;
        ::fchmod(fd, 0644);
        return true;
    }
    bool write(const char* data, std::size_t size) {
        if (!open()) return false;
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            // An interrupted write is retried, and a partial write moves data on, so every byte
            // goes out.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail();
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // Moves the complete body into place.
    bool commit() {
        // Opening here creates an empty file when the body had no bytes, so an empty response
        // still yields a target file.
        if (!open()) return false;
        // fsync comes before the rename so the data is on disk before the name appears; fd is
        // reset even on failure so the destructor does not close it twice.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            fd = -1;
            return fail();
        }
        fd = -1;
        // rename replaces any existing target in one step.
        if (::rename(tempPath.c_str(), target.c_str()) != 0) return fail();
        tempPath.clear();
        return true;
    }
    bool fail() {
        // errno is read at once, before another call can change it.
        writeError = std::strerror(errno);
        return false;
    }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<TempBody*>(user);
    // Returning less than size * count makes curl stop with CURLE_WRITE_ERROR, which Transfer
    // tells apart through writeError.
    return body->write(data, size * count) ? size * count : 0;
}

void FailWrite(const std::string& url, const std::string& error) {
    LogLine("DownloadFile: write failed: " + error);
    LogLine("DownloadFile failed: " + url);
}

void Transfer(const std::string& url, const std::string& target) {
    static std::once_flag curlReady;
    // Global setup runs once per process, even when downloads start on several threads.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        LogLine("DownloadFile: InternetOpen failed");
        return;
    }
    TempBody body;
    body.target = target;
    char error[CURL_ERROR_SIZE] = {};
    // The header list must stay alive through curl_easy_perform; it is freed right after.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Stepwalker/1.0");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Only web addresses: a page script must not copy local files (file://) or reach other protocols.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    // An HTTP status of 400 or more fails the transfer as CURLE_HTTP_RETURNED_ERROR, so no error
    // page is saved.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the download instead of holding it for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Without this, libcurl may use signals for its timeouts, which is not suitable on a worker
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(c);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl's own error buffer is preferred because it is more specific than the text for the
    // result code.
    const std::string detail = *error ? error : curl_easy_strerror(result);

    // The branches separate a write failure, an HTTP error, no response at all (status 0) and a
    // failure after a response had started; a write error with no writeError falls through to the
    // status checks.
    if (result == CURLE_OK) {
        if (body.commit())
            LogLine("DownloadFile OK: " + target);
        else
            FailWrite(url, body.writeError);
    } else if (result == CURLE_WRITE_ERROR && !body.writeError.empty()) {
        FailWrite(url, body.writeError);
    } else if (result == CURLE_HTTP_RETURNED_ERROR) {
        LogLine("DownloadFile failed: " + url + " (HTTP " + std::to_string(status) + ")");
    } else if (status == 0) {
        LogLine("DownloadFile: InternetOpenUrl failed: " + url);
        LogLine("DownloadFile: " + detail);
    } else {
        LogLine("DownloadFile: InternetReadFile failed");
        LogLine("DownloadFile: " + detail);
        LogLine("DownloadFile failed: " + url);
    }
}

// A bare file name lands in the out/ folder (created when missing); a path with a folder part is
// used as it stands, and its folder is not created.
std::string DownloadTargetPath(const std::string& path, const Folders& folders) {
    // Any "/" counts as a folder part.
    if (path.find('/') != std::string::npos) return path;
    std::filesystem::create_directories(folders.OutDir());
    // OutDir() is joined with no separator added; a failing create_directories throws and is
    // caught in DownloadFile.
    return folders.OutDir() + path;
}

}  // namespace

void DownloadFile(Host& host, const Folders& folders, const std::string& url, const std::string& path) {
    // An empty address or file name is logged and nothing is started.
    if (url.empty() || path.empty()) {
        LogLine("DownloadFile: empty url or filename");
        return;
    }
    try {
        const std::string target = DownloadTargetPath(path, folders);
        bool done = false;  // set on the main thread only, by the worker's last task
        // The worker refers to locals by reference; the join below keeps them alive until it ends.
        std::thread worker([&] {
            try {
                Transfer(url, target);
            } catch (const std::exception& e) {
                LogLine(std::string("DownloadFile exception: ") + e.what());
            }
            // Posted even after an exception, so the wait loop always ends.
            host.runOnMainThread([&] { done = true; });
        });
        while (!done) host.waitForEvents(100);
        worker.join();
    } catch (const std::exception& e) {
        LogLine(std::string("DownloadFile exception: ") + e.what());
    }
}

}  // namespace gs
