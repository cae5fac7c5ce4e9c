#pragma once
// HttpPoster over libcurl: certificates and host names verified against the system's roots
// plus the request's caFile; plain http only when the URL asks for it.

#include "data/http_post.h"

#include <memory>

namespace gs {

std::unique_ptr<HttpPoster> MakeCurlHttpPoster();

}  // namespace gs
