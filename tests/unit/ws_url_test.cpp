/*
 * Runs ParseWsUrl over a table of addresses and checks ok, host, port, path and secure for each.
 * The scheme may be absent or in any case. The port defaults to 80, or 443 for wss. A port of 0,
 * above 65535 or not numeric falls back to that default. The path defaults to "/" and keeps query
 * text and colons. An empty host gives ok false while the other fields are still filled.
 */
#include "browser/ws_url.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

struct UrlCase {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
    bool secure;
};

class ParseWsUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseWsUrlTest, SplitsTheAddress) {
    const UrlCase& c = GetParam();
    const WsUrl u = ParseWsUrl(c.url);
    EXPECT_EQ(u.ok, c.ok);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.secure, c.secure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWsUrlTest,
    testing::Values(
        UrlCase{"ws://127.0.0.1:9222/devtools/browser/ab-12", true, "127.0.0.1", 9222, "/devtools/browser/ab-12",
                false},
        UrlCase{"WSS://127.0.0.1", true, "127.0.0.1", 443, "/", true},
        UrlCase{"127.0.0.1:9333/x", true, "127.0.0.1", 9333, "/x", false},
        UrlCase{"ws://h:0/", true, "h", 80, "/", false},
        UrlCase{"wss://h:70000/", true, "h", 443, "/", true},
        UrlCase{"ws://h:abc/", true, "h", 80, "/", false},
        UrlCase{"ws://h:65535", true, "h", 65535, "/", false},
        UrlCase{"ws:///devtools", false, "", 80, "/devtools", false},
        UrlCase{"ws://:9222/x", false, "", 9222, "/x", false},
        UrlCase{"ws://127.0.0.1:1/p?q=1", true, "127.0.0.1", 1, "/p?q=1", false},
        UrlCase{"ws://Host.Example/A/B:7", true, "Host.Example", 80, "/A/B:7", false}));

}  // namespace
}  // namespace gs
