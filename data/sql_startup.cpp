/*
 * Builds the script runner, with a database connection only when HostName is set and a chat client
 * sharing the same token access and the platform's HTTP poster.
 */
#include "data/sql_startup.h"

#include "base/platform.h"
#include "base/settings.h"

namespace gs {

std::unique_ptr<SqlScriptRunner> StartSqlScriptRunner(Platform& platform, Host& host, const Settings& settings,
                                                      TokenAccess tokens) {
    std::unique_ptr<SqlConnection> connection;
    if (!settings.HostName.empty()) connection = platform.connectDatabase(settings);
    auto chat = std::make_unique<ChatClient>(settings, platform.makeHttpPoster(), tokens);
    return std::make_unique<SqlScriptRunner>(host, std::move(tokens), std::move(connection), std::move(chat));
}

}  // namespace gs
