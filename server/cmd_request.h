#pragma once
// The request handling of the local command endpoint, free of sockets and threads: the
// parameter decoding, the parameter list and the reply for each request.

#include "server/command_target.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gs {

struct HttpRequest {
    std::string path;    // document path without the query, as the server decoded it
    std::string method;  // as sent, any letter case
    std::string query;   // raw text after "?", still percent-encoded
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Percent-decodes a whole parameter text: "%XX" is one byte, "%uXXXX" one UTF-16 code unit
// (surrogate pairs join), everything else, "+" and malformed escapes included, stands for
// itself. The bytes are read as UTF-8: what is not valid UTF-8 becomes U+FFFD.
std::string DecodeParamText(std::string_view text);

// The parameter list: the decoded text split at "&", CR LF, lone LF and lone CR.
std::vector<std::string_view> SplitParamLines(std::string_view decoded);

// The value of the first line whose name (the text before its first "=") equals name without
// regard to ASCII letter case; empty when there is none.
std::string ParamValue(std::string_view decoded, std::string_view name);

// The query for GET, the body for POST (method in any letter case), empty for other methods.
std::string_view ParamText(const HttpRequest& request);

// The 500 reply, also made when a request cannot reach the main thread; a page on another
// origin reads it like every other reply.
HttpReply ServerErrorReply();

class StatusBoard;

// The reply to /status from the board. Any thread.
HttpReply StatusReply(const StatusBoard& board);

// Answers one request: /cmd starts a command file (403 for a name that leads out of the program
// folder, 404 for one that is no readable file there), /status relays the target's status, any
// other path is 404. Main thread: it logs and calls the target.
HttpReply IdHTTPServer1CommandGet(const HttpRequest& request, CommandTarget& target);

}  // namespace gs
