/*
 * Cuts a script into statements at the separator lines and tells each statement's kind by its
 * first characters.
 */
#include "data/sql_script.h"

#include "base/text.h"
#include "base/text.h"

namespace gs {

std::vector<std::string> CutSqlScript(std::string_view script) {
    std::vector<std::string> statements;
    if (script.empty()) return statements;
    const std::string text = ReplaceAll(script, kSqlHashSeparator, kSqlSeparator);
    const std::string_view rest = text;
    std::size_t start = 0;
    for (std::size_t at = rest.find(kSqlSeparator); at != std::string_view::npos;
         at = rest.find(kSqlSeparator, start)) {
        statements.emplace_back(rest.substr(start, at - start));
        start = at + kSqlSeparator.size();
    }
    statements.emplace_back(rest.substr(start));
    return statements;
}

SqlStatementKind KindOfSqlStatement(std::string_view statement) {
    if (statement.empty()) return SqlStatementKind::Empty;
    // The checks run in order and test only a prefix, so "selection" is a Query too.
    if (StartsWithNoCase(statement, "select")) return SqlStatementKind::Query;
    if (StartsWithNoCase(statement, "notexec_")) return SqlStatementKind::Skipped;
    if (StartsWithNoCase(statement, "exit")) return SqlStatementKind::Exit;
    return SqlStatementKind::Command;
}

}  // namespace gs
