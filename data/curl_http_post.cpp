/*
 * Implements HttpPoster with libcurl, one easy handle per post. Each post sets a verified TLS
 * transport, the headers and the body, and callbacks that collect the response body and the last
 * status line. The transfer runs synchronously. A curl failure comes back as error text; otherwise
 * the HTTP status is filled in, and the caller judges it. Global curl set-up happens once per
 * process.
 */
#include "data/curl_http_post.h"

#include "base/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace gs {

namespace {

// Reporting every byte as taken keeps curl going; a smaller count would abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Keeps the last status line: an interim "100 Continue" comes before the real one.
std::size_t KeepStatusLine(char* data, std::size_t size, std::size_t count, void* statusLine) {
    const std::string_view line(data, size * count);
    // E.g. after "HTTP/1.1 100 Continue" and then "HTTP/1.1 200 OK", the 200 line is the one kept.
    if (line.substr(0, 5) == "HTTP/") *static_cast<std::string*>(statusLine) = TrimControl(line);
    return size * count;
}

// Adds the caFile's certificates to the roots curl has already loaded, instead of replacing them.
CURLcode AddRoots(CURL*, void* sslContext, void* caFile) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    const auto* file = static_cast<const std::string*>(caFile);
    // Any failure to load the file maps to a CA-file error, which fails the transfer.
    return X509_STORE_load_locations(store, file->c_str(), nullptr) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Frees the list on every return path; it must outlive curl_easy_perform, which reads it.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

class CurlHttpPoster : public HttpPoster {
public:
    HttpPostResult post(const HttpPostRequest& request) override;
};

// Verified TLS always; the caller's roots on top of the system's.
void SetTransport(CURL* c, const HttpPostRequest& request) {
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed, loopback addresses bypass any proxy, and NOSIGNAL keeps
    // time-outs from using signals, as threaded programs need.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate name to match the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &AddRoots);
        // Points into the request, which stays alive for the whole of post.
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &request.caFile);
    }
    // Zero or less leaves curl's own default in place.
    if (request.timeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    if (request.connectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
}

HttpPostResult CurlHttpPoster::post(const HttpPostRequest& request) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpPostResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    HeaderList headers;
    for (const std::string& h : request.headers) headers.list = curl_slist_append(headers.list, h.c_str());
    // The empty Expect header stops curl asking for 100-continue.
    headers.list = curl_slist_append(headers.list, "Expect:");  // no interim answer for large bodies
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    SetTransport(c, request);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy POSTFIELDS, so the body must live until perform returns; the explicit
    // size also lets NUL bytes through.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &KeepStatusLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &result.statusLine);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The error buffer holds the detailed message when curl wrote one; otherwise the code's
        // generic text is used. The status stays at its default.
        result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return result;
    }
    // Any HTTP code, 4xx and 5xx included, counts as success at this level.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

}  // namespace

std::unique_ptr<HttpPoster> MakeCurlHttpPoster() { return std::make_unique<CurlHttpPoster>(); }

}  // namespace gs
