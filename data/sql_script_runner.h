#pragma once
// ExecuteSQL: runs a SQL script file's statements one after the other on the one database
// connection. Tags in a statement become token values that cannot change its structure; the
// columns of a select's rows become tokens or act as directives (end the script, set the hidden
// memo, send a chat prompt).
//
// Danger: the run lets the window handle pending events between statements and fields, so a
// page call may start another run (its own statement list, the same connection) in the middle
// of this one, and the token store may be gone when it returns.

#include "data/chat_client.h"
#include "data/sql_connection.h"
#include "data/token_access.h"

#include <memory>
#include <string>

namespace gs {

class Host;

class SqlScriptRunner {
public:
    // connection may be null (no database configured): every run then does nothing.
    // chat may be null: a cmd_ChatGPT column then sends nothing.
    SqlScriptRunner(Host& host, TokenAccess tokens, std::unique_ptr<SqlConnection> connection,
                    std::unique_ptr<ChatClient> chat);

    bool connected() const { return connection_ != nullptr; }
    // 0 when the script ran to its end or was ended by a directive or "exit", and when there is
    // no connection (then nothing is logged); 1 when a statement failed.
    int ExecuteSQL(const std::string& script);

private:
    enum class Flow { Next, End };
    Flow RunStatement(const std::string& raw, std::string& current);
    Flow ApplyResult(const SqlResult& result);
    Flow ApplyField(const std::string& column, const std::string& value);

    Host& host_;
    TokenAccess tokens_;
    std::unique_ptr<SqlConnection> connection_;
    std::unique_ptr<ChatClient> chat_;
};

}  // namespace gs
