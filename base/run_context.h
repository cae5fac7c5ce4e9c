#pragma once
// What the layers above the CDP session get to work with: the window as a message loop, the one
// browser session, the token store, the settings and the folders. Never the window's Form.
// The Form owns every piece and outlives the context.

#include "base/folders.h"
#include "base/settings.h"

namespace gs {

class Host;
class CdpSession;
class TokenList;

struct RunContext {
    Host& host;
    CdpSession& session;
    // Absent before start-up created it and after close saved it.
    TokenList* tokens = nullptr;
    const Settings& settings;
    const Folders& folders;
};

}  // namespace gs
