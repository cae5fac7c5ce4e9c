#include "browser/devtools_endpoint.h"

#include "browser/json_version.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace gs {

namespace {

constexpr long kAttemptTimeoutMs = 1000;
// The endpoint has just answered; an answer that never comes must not hang the window for ever.
constexpr long kVersionReadTimeoutMs = 15000;
// A refused connection costs microseconds, while every ms between the endpoint coming up and our
// next attempt is start-up time lost: try again soon.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

std::string VersionUrl(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/json/version"; }

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The body of a successful GET, or nullopt with the failure in error.
std::optional<std::string> Get(const std::string& url, long timeoutMs, std::string& error) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        error = "curl_easy_init failed";
        return std::nullopt;
    }
    std::string body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");  // loopback: never through a configured proxy
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (timeoutMs > 0) curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return std::nullopt;
    }
    return body;
}

}  // namespace

bool WaitForDevToolsEndpoint(int port, int timeoutMs) {
    const std::string url = VersionUrl(port);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        std::string error;
        if (const auto body = Get(url, kAttemptTimeoutMs, error)) return !body->empty();
        std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

std::string GetWebSocketDebuggerUrl(int port) {
    std::string error;
    const auto body = Get(VersionUrl(port), kVersionReadTimeoutMs, error);
    if (!body) throw std::runtime_error(error);
    return ParseWebSocketDebuggerUrl(*body);
}

}  // namespace gs
