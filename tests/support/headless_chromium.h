#pragma once
// Debian's real Chromium, headless, with a fresh profile in a TempDir and a DevTools port of its
// own choosing (it binds port 0 and reports the port in the profile's DevToolsActivePort file, so
// two test binaries never race for a port). The constructor returns once the endpoint answers
// /json/version; the destructor kills the browser's whole process group and reaps it.
// Starting it takes a second or two: share one instance per test binary where tests allow it.
// The browser's own output goes to log() in the profile's parent TempDir.

#include "tests/support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace gs::test {

class HeadlessChromium {
public:
    struct Options {
        std::vector<std::string> extraArgs;  // after the standard switches, before the start URL
        bool headless = true;                // false: a window on the display named by DISPLAY
        std::string startUrl = "about:blank";
    };
    // extraArgs are appended after the standard switches and before the start URL about:blank.
    explicit HeadlessChromium(std::vector<std::string> extraArgs = {});
    explicit HeadlessChromium(Options options);
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    int port() const { return port_; }
    // The browser-level socket, e.g. "ws://127.0.0.1:41234/devtools/browser/<id>".
    const std::string& wsUrl() const { return wsUrl_; }
    // "http://127.0.0.1:" + port + path, e.g. httpUrl("/json/version").
    std::string httpUrl(const std::string& path) const;
    pid_t pid() const { return pid_; }
    std::string profileDir() const { return dir_.file("profile"); }
    std::string log() const { return dir_.file("chromium.log"); }

    static constexpr const char* kExecutable = "/usr/bin/chromium";

private:
    void spawn(const Options& options);
    void waitForEndpoint();
    void stop();

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string wsUrl_;
};

}  // namespace gs::test
