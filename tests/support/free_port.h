#pragma once
// A TCP port on 127.0.0.1 that was free a moment ago: the kernel picks it, the probe socket is
// closed again. Another process may take it before the caller binds; servers that can bind
// port 0 themselves should do that instead.

namespace gs::test {

int FreePort();

}  // namespace gs::test
