#pragma once
#include <string>

namespace gs {
// The page-side half of the bridge: window.external, window.excmd, the reply hook and window.__GV.
const std::string& BridgeScript();
}  // namespace gs
