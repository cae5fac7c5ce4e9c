/*
 * Starts Chromium via posix_spawn in a process group of its own, with its profile inside the
 * instance's TempDir, then polls until the DevTools HTTP endpoint answers. At the end it kills the
 * whole group. The constructors run spawn and then waitForEndpoint. If waiting throws, stop()
 * kills and reaps the browser before the exception leaves, because a constructor that throws gets
 * no destructor call.
 */
#include "tests/support/headless_chromium.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace gs::test {

namespace {

// Covers both the browser writing DevToolsActivePort and /json/version answering.
constexpr auto kStartTimeout = std::chrono::seconds(30);

std::vector<std::string> Arguments(const std::string& profile, const HeadlessChromium::Options& options) {
    std::vector<std::string> args = {HeadlessChromium::kExecutable};
    if (options.headless) args.push_back("--headless");
    for (const char* a : {"--disable-gpu", "--disable-background-networking", "--disable-component-update",
                          "--disable-sync", "--no-first-run", "--remote-debugging-port=0"})
        args.push_back(a);
    args.push_back("--user-data-dir=" + profile);
    // Only when running as root (euid 0) is --no-sandbox added; otherwise the browser keeps its
    // sandbox.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // The start URL goes last, so extraArgs always come before it.
    args.push_back(options.startUrl);
    return args;
}

// First line of DevToolsActivePort: the port the browser bound; absent until it listens.
int ReadActivePort(const std::string& profile) {
    std::ifstream in(profile + "/DevToolsActivePort");
    int port = 0;
    // A missing file, or one not yet holding a number, gives 0, which waitForEndpoint reads as not
    // listening yet.
    if (in >> port) return port;
    return 0;
}

}  // namespace

HeadlessChromium::HeadlessChromium(std::vector<std::string> extraArgs)
    : HeadlessChromium(Options{std::move(extraArgs)}) {}

HeadlessChromium::HeadlessChromium(Options options) {
    spawn(options);
    try {
        waitForEndpoint();
    } catch (...) {
        stop();
        throw;
    }
}

HeadlessChromium::~HeadlessChromium() { stop(); }

std::string HeadlessChromium::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HeadlessChromium::spawn(const Options& options) {
    const std::vector<std::string> args = Arguments(profileDir(), options);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // stdin is left inherited; stdout is appended to the log, and stderr is made a copy of it on
    // the next line.
    posix_spawn_file_actions_addopen(&actions, 1, log().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // own group: one kill reaches every helper
    // Group id 0 makes the child's group id equal its pid, which is why stop() can signal -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("HeadlessChromium: spawn failed: ") + std::strerror(rc));
    }
}

void HeadlessChromium::waitForEndpoint() {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A browser that already exited is reaped here and pid_ cleared, so the constructor's
        // stop() then does nothing.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("HeadlessChromium: browser exited early, see " + log());
        }
        // Once found, the port is kept; each round retries /json/version with a 1 s read timeout.
        if (port_ == 0) port_ = ReadActivePort(profileDir());
        if (port_ != 0) {
            httplib::Client client("127.0.0.1", port_);
            client.set_read_timeout(1, 0);
            auto res = client.Get("/json/version");
            if (res && res->status == 200) {
                // parse and at throw on a malformed body or a missing key; the constructor catches
                // that and stops the browser.
                wsUrl_ = nlohmann::json::parse(res->body).at("webSocketDebuggerUrl").get<std::string>();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("HeadlessChromium: no DevTools endpoint, see " + log());
}

void HeadlessChromium::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace gs::test
