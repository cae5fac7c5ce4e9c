#pragma once
// Tag expansion for SQL: a token value comes from web pages and chat answers, so it must never
// change the structure of the statement it lands in. The statement is followed from its start
// to each tag to learn where the tag stands: inside a quoted text the value is escaped, inside
// backquotes it must be an identifier, anywhere else a plain number or a plain identifier.

#include <string>
#include <string_view>

namespace gs {

class TokenList;

// The lexical place reached after the text fed so far. Handles '...', "...", `...`, doubled
// quotes, backslash escapes, "#" and "-- " line comments and /* */ comments (the executable
// /*! */ and /*M! */ forms count as code).
class SqlContextTracker {
public:
    enum class Context { Code, SingleQuoted, DoubleQuoted, Backquoted, Comment, Undecided };

    explicit SqlContextTracker(bool backslashEscapes) : backslashEscapes_(backslashEscapes) {}
    void feed(std::string_view text);
    // Undecided where the next characters could still turn the place into another one
    // (right after "/*", or after a backslash inside a quoted text).
    Context context() const;

private:
    enum class State { Code, Single, Double, Back, LineComment, BlockComment, CommentOpened, CommentM };
    void step(char c);

    bool backslashEscapes_;
    State state_ = State::Code;
    bool escaped_ = false;  // inside a quoted text, the previous character was a lone backslash
    char previous_ = 0;     // previous character in code or a block comment ('-', '/', '*')
    bool dashDash_ = false; // "--" seen in code; a blank next makes it a comment
};

// value as it must stand between two quote characters: the quote itself doubled and, when the
// server takes backslash escapes, NUL, LF, CR, backslash, the other quote and Ctrl-Z escaped
// as mysql_real_escape_string escapes them.
std::string QuoteSqlText(std::string_view value, char quote, bool backslashEscapes);
bool IsPlainSqlNumber(std::string_view value);      // 12, -3, 4.50
bool IsPlainSqlIdentifier(std::string_view value);  // [A-Za-z_][A-Za-z0-9_]*
// What may stand between backquotes: letters, digits, "_", "$" and non-ASCII characters.
bool IsBackquotedIdentifier(std::string_view value);

// The statement with CR LF appended and its tags replaced as the header says; "%" signs never
// reach the tag engine. A value that itself holds tags has them expanded first (one level).
// Throws SqlError naming the tag whose value is refused.
std::string ExpandSqlStatement(const TokenList* store, std::string_view statement, bool backslashEscapes);

}  // namespace gs
