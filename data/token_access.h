#pragma once

#include <functional>

namespace gs {

class TokenList;

// The current token store, asked for at each use: the window creates it during start-up and
// frees it at close, and pending events handled in the middle of a run may reach either.
using TokenAccess = std::function<TokenList*()>;

}  // namespace gs
