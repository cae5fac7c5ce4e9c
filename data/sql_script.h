#pragma once
// A SQL script file as the runner reads it: statements between fixed separator lines, and
// what each statement asks for by its first characters.

#include <string>
#include <string_view>
#include <vector>

namespace gs {

// "/*", thirty hyphens, "*/". Thirty "#" in a row stand for it too.
inline constexpr std::string_view kSqlSeparator = "/*------------------------------*/";
inline constexpr std::string_view kSqlHashSeparator = "##############################";

// The statements between separators, found anywhere in the text and removed; n separators give
// n + 1 statements (empty ones too), an empty script none.
std::vector<std::string> CutSqlScript(std::string_view script);

enum class SqlStatementKind {
    Empty,    // nothing left to run
    Query,    // "select ...": its result columns become tokens or act as directives
    Skipped,  // "notexec_ ...": kept in the script, never run
    Exit,     // "exit ...": the script ends here
    Command,  // anything else: run without reading a result
};

// Kind of an expanded and trimmed statement, by its first characters in any letter case.
SqlStatementKind KindOfSqlStatement(std::string_view statement);

}  // namespace gs
