#pragma once
// One blocking HTTP POST, as the chat request needs it. libcurl implements it
// (data/curl_http_post.h); unit tests use a fake.

#include <string>
#include <vector>

namespace gs {

struct HttpPostRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::string caFile;  // further trusted root certificates (PEM); empty: the system's roots only
    long timeoutMs = 0;  // the whole exchange; 0: no limit
    long connectTimeoutMs = 0;
};

struct HttpPostResult {
    std::string error;       // why no answer came (connection, TLS, time-out); empty when one came
    long status = 0;         // the answer's status code
    std::string statusLine;  // "HTTP/1.1 401 Unauthorized"
    std::string body;        // as far as it was read
};

class HttpPoster {
public:
    virtual ~HttpPoster() = default;
    virtual HttpPostResult post(const HttpPostRequest& request) = 0;
};

}  // namespace gs
