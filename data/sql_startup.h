#pragma once
// The database step of start-up: the script runner with its connection and chat client.

#include "data/sql_script_runner.h"
#include "data/token_access.h"

#include <memory>

namespace gs {

class Host;
class Platform;
struct Settings;

// A runner without a connection when HostName is empty; otherwise connects and throws with the
// server's message when that fails. The runner keeps references to host and settings.
std::unique_ptr<SqlScriptRunner> StartSqlScriptRunner(Platform& platform, Host& host, const Settings& settings,
                                                      TokenAccess tokens);

}  // namespace gs
