/*
 * Runs a script's statements in order on one connection: each is expanded with the current token
 * store, trimmed, logged and dispatched by kind, and a select's fields are applied one by one. A
 * Flow of End stops the script without error; any exception stops it with an error log line and a
 * result of 1.
 */
#include "data/sql_script_runner.h"

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "data/sql_quoting.h"
#include "data/sql_script.h"
#include "native/token_store.h"

namespace gs {

SqlScriptRunner::SqlScriptRunner(Host& host, TokenAccess tokens, std::unique_ptr<SqlConnection> connection,
                                 std::unique_ptr<ChatClient> chat)
    : host_(host), tokens_(std::move(tokens)), connection_(std::move(connection)), chat_(std::move(chat)) {}

int SqlScriptRunner::ExecuteSQL(const std::string& script) {
    if (!connection_) return 0;
    LogLine("MySQL1->ExecuteSQL:Start");
    std::string current;
    try {
        for (const std::string& statement : CutSqlScript(script)) {
            // current is set before the run so that a failed expansion still logs the raw
            // statement; RunStatement then replaces it with the expanded text.
            current = statement;
            if (RunStatement(statement, current) == Flow::End) break;
        }
    } catch (const std::exception& e) {
        LogLine("MySQL1->ExecuteSQL:Error " + std::string(e.what()) + " SQL=" + current);
        return 1;
    }
    LogLine("MySQL1->ExecuteSQL:End");
    return 0;
}

// current follows the statement through its expansion, for the error line.
SqlScriptRunner::Flow SqlScriptRunner::RunStatement(const std::string& raw, std::string& current) {
    // Pending events are handled first, so a token changed by them is seen by this statement's
    // expansion.
    host_.processMessages();
    // tokens_() is asked anew for each statement because the store may have been freed or replaced
    // while events ran.
    const std::string expanded = ExpandSqlStatement(tokens_(), raw, connection_->backslashEscapes());
    current = TrimControl(expanded);
    LogLine(current);
    switch (KindOfSqlStatement(current)) {
    case SqlStatementKind::Query: return ApplyResult(connection_->query(current));
    case SqlStatementKind::Exit: return Flow::End;
    case SqlStatementKind::Command: connection_->execute(current); return Flow::Next;
    case SqlStatementKind::Empty:
    case SqlStatementKind::Skipped: return Flow::Next;
    }
    return Flow::Next;
}

SqlScriptRunner::Flow SqlScriptRunner::ApplyResult(const SqlResult& result) {
    for (const auto& row : result.rows) {
        for (std::size_t i = 0; i < result.columns.size(); ++i) host_.processMessages();
        // A row shorter than the column list is applied only up to its own length; NULL fields
        // count as empty text.
        for (std::size_t i = 0; i < result.columns.size() && i < row.size(); ++i) {
            host_.processMessages();
            const std::string value(TrimControl(row[i].value_or(std::string())));
            if (ApplyField(result.columns[i], value) == Flow::End) return Flow::End;
        }
    }
    return Flow::Next;
}

SqlScriptRunner::Flow SqlScriptRunner::ApplyField(const std::string& column, const std::string& value) {
    // A column name holding "tok_" anywhere also sets a token; only the two timer columns end the
    // script, and only for the exact text "false".
    if ((column == "cmd_Timer2->Enabled" || column == "cmd_Timer3->Enabled") && value == "false") return Flow::End;
    if (column == "cmd_Memo3->Text") host_.setMemoText(value);
    if (column == "cmd_ChatGPT" && chat_) chat_->ChatGPT1(value);
    if (column.find("tok_") != std::string::npos) SetTokenValue(tokens_(), column, value);
    return Flow::Next;
}

}  // namespace gs
