/*
 * Splits the HostName setting into a socket path, a host, or a host with a TCP port, trying in
 * order a leading slash, then a bracketed IPv6 address followed by a colon, then exactly one
 * colon.
 */
#include "data/db_address.h"

#include "base/text.h"

#include <stdexcept>

namespace gs {

namespace {

// The explicit sign check turns away "+3307" and "-1" whatever the decimal parse accepts; the
// message names the whole setting, not just the port text.
unsigned ParsePort(std::string_view text, std::string_view hostName) {
    const auto port = ParseDecimal(text);
    if (!port || *port < 1 || *port > 65535 || text.front() == '-' || text.front() == '+')
        throw std::runtime_error("HostName " + std::string(hostName) + ": the port is not a number from 1 to 65535");
    return static_cast<unsigned>(*port);
}

}  // namespace

DbAddress ParseDbAddress(std::string_view hostName) {
    DbAddress address;
    if (!hostName.empty() && hostName.front() == '/') {
        address.socket = hostName;
        return address;
    }
    if (!hostName.empty() && hostName.front() == '[') {  // [IPv6]:port
        const std::size_t close = hostName.find(']');
        if (close != std::string_view::npos && close + 1 < hostName.size() && hostName[close + 1] == ':') {
            address.host = hostName.substr(1, close - 1);
            address.port = ParsePort(hostName.substr(close + 2), hostName);
            return address;
        }
    }
    // Example: "[::1]" without a port falls through to here, finds two colons and is kept whole as
    // the host.
    const std::size_t colon = hostName.find(':');
    // More than one colon without brackets is a bare IPv6 address.
    if (colon != std::string_view::npos && hostName.find(':', colon + 1) == std::string_view::npos) {
        address.host = hostName.substr(0, colon);
        address.port = ParsePort(hostName.substr(colon + 1), hostName);
        return address;
    }
    address.host = hostName;
    return address;
}

}  // namespace gs
