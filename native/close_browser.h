#pragma once
// Ending the session: the page target closed, the reader stopped, the socket closed, the window told to close.

#include "base/run_context.h"

namespace gs {

class CdpSession;

void CloseBrowserAndExit(RunContext& ctx);
// Browser.close when a page session is attached; true when it was sent.
bool SendBrowserClose(CdpSession& session);

}  // namespace gs
