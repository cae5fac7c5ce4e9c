/*
 * Expands the tags in one SQL statement so that each inserted value keeps its lexical place.
 * ExpandSqlStatement hides "%" signs, then has ExpandTokens call back for every tag; the callback
 * feeds one SqlContextTracker the statement text handed to it before the tag, asks where the tag
 * stands, places the value and feeds the placed value too, so the tracker stays in step for the
 * next tag. PlaceValue escapes the value inside quotes, accepts it in backquotes or code only as
 * an identifier or plain number, and otherwise throws an SqlError naming the tag.
 */
#include "data/sql_quoting.h"

#include "base/text.h"
#include "data/sql_connection.h"
#include "native/expand_tokens.h"

namespace gs {

namespace {

constexpr std::string_view kFullWidthPercent = "\xEF\xBC\x85";  // U+FF05

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

std::string_view Describe(SqlContextTracker::Context context) {
    switch (context) {
    case SqlContextTracker::Context::Backquoted: return "is not an identifier inside backquotes";
    case SqlContextTracker::Context::Undecided: return "stands where the text around it is not settled";
    default: return "is not a plain number or identifier outside quotes";
    }
}

SqlError Refused(std::string_view name, SqlContextTracker::Context context) {
    return SqlError("tag <#" + std::string(name) + "> refused: its value " + std::string(Describe(context)));
}

// A value that holds tags of its own has them expanded once more, as the text around it was.
std::string WithInnerTags(const TokenList* store, std::string_view value) {
    // Values without "<" cannot hold a tag and come back unchanged; after an expansion a trailing
    // CR LF is cut so the value brings no line break into the statement.
    if (value.find('<') == std::string_view::npos) return std::string(value);
    std::string out = ExpandTokens(store, value);
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

std::string PlaceValue(SqlContextTracker::Context context, std::string_view name, const std::string& value,
                       bool backslashEscapes) {
    using C = SqlContextTracker::Context;
    switch (context) {
    case C::SingleQuoted: return QuoteSqlText(value, '\'', backslashEscapes);
    case C::DoubleQuoted: return QuoteSqlText(value, '"', backslashEscapes);
    case C::Backquoted:
        if (IsBackquotedIdentifier(value)) return value;
        break;
    case C::Code:
    case C::Comment:
        if (IsPlainSqlNumber(value) || IsPlainSqlIdentifier(value)) return value;
        break;
    case C::Undecided: break;
    }
    throw Refused(name, context);
}

}  // namespace

void SqlContextTracker::feed(std::string_view text) {
    for (const char c : text) step(c);
}

void SqlContextTracker::step(char c) {
    switch (state_) {
    case State::Single:
    case State::Double:
    case State::Back: {
        const char quote = state_ == State::Single ? '\'' : state_ == State::Double ? '"' : '`';
        // Inside backquotes a backslash is an ordinary character; in quoted texts it escapes the
        // next character only when the server takes backslash escapes. A doubled quote needs no
        // case of its own: the first closes the text and the second opens it again from Code.
        if (escaped_) escaped_ = false;
        else if (c == '\\' && backslashEscapes_ && state_ != State::Back) escaped_ = true;
        else if (c == quote) state_ = State::Code, previous_ = 0;
        return;
    }
    case State::LineComment:
        if (c == '\n') state_ = State::Code, previous_ = 0;
        return;
    case State::CommentOpened:
        if (c == '!') state_ = State::Code, previous_ = 0;
        else if (c == 'M') state_ = State::CommentM;
        else state_ = State::BlockComment, previous_ = c;
        return;
    case State::CommentM:
        if (c == '!') state_ = State::Code, previous_ = 0;
        else state_ = State::BlockComment, previous_ = c;
        return;
    case State::BlockComment:
        if (previous_ == '*' && c == '/') state_ = State::Code, c = 0;
        previous_ = c;
        return;
    case State::Code: break;
    }
    // "--" becomes a comment only when a blank or control character follows; "--" and a newline
    // end right there, staying in Code.
    if (dashDash_) {
        dashDash_ = false;
        if (static_cast<unsigned char>(c) <= 32) {
            state_ = c == '\n' ? State::Code : State::LineComment;
            previous_ = 0;
            return;
        }
    }
    if (c == '\'') state_ = State::Single;
    else if (c == '"') state_ = State::Double;
    else if (c == '`') state_ = State::Back;
    else if (c == '#') state_ = State::LineComment;
    else if (c == '-' && previous_ == '-') dashDash_ = true, c = 0;
    else if (c == '*' && previous_ == '/') state_ = State::CommentOpened, c = 0;
    previous_ = c;
}

SqlContextTracker::Context SqlContextTracker::context() const {
    switch (state_) {
    // A pending backslash makes the next character literal, so a value placed there would lose its
    // first character's meaning; hence Undecided.
    case State::Single: return escaped_ ? Context::Undecided : Context::SingleQuoted;
    case State::Double: return escaped_ ? Context::Undecided : Context::DoubleQuoted;
    case State::Back: return Context::Backquoted;
    case State::LineComment:
    case State::BlockComment: return Context::Comment;
    case State::CommentOpened:
    case State::CommentM: return Context::Undecided;
    case State::Code: break;
    }
    return Context::Code;
}

// Returns only the inside; the quotes around it stay in the statement. The quote is doubled before
// the switch, so the switch's quote cases only serve the other quote: O'Hara gives O''Hara for
// quote "'", and O\'Hara for quote '"' with backslash escapes.
std::string QuoteSqlText(std::string_view value, char quote, bool backslashEscapes) {
    std::string out;
    out.reserve(value.size() + 8);
    for (const char c : value) {
        if (c == quote) {
            out += c;  // doubling holds in every sql_mode, ANSI_QUOTES identifiers included
            out += c;
            continue;
        }
        if (!backslashEscapes) {
            out += c;
            continue;
        }
        switch (c) {
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\x1a': out += "\\Z"; break;
        default: out += c;
        }
    }
    return out;
}

// Examples: "-3" and "4.50" pass; "4.", ".5", "+1" and "-" fail, since digits must stand on both
// sides of a point.
bool IsPlainSqlNumber(std::string_view value) {
    std::size_t i = 0;
    if (i < value.size() && value[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < value.size() && IsDigit(value[i])) ++i;
    if (i == digits) return false;
    if (i == value.size()) return true;
    if (value[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < value.size() && IsDigit(value[i])) ++i;
    return i > fraction && i == value.size();
}

bool IsPlainSqlIdentifier(std::string_view value) {
    // The first character must be a letter or "_", so "1a" fails although every character is
    // allowed later.
    if (value.empty() || !IsLetter(value[0])) return false;
    for (const char c : value)
        if (!IsLetter(c) && !IsDigit(c)) return false;
    return true;
}

bool IsBackquotedIdentifier(std::string_view value) {
    if (value.empty()) return false;
    for (const char c : value)
        if (!IsLetter(c) && !IsDigit(c) && c != '$' && static_cast<unsigned char>(c) < 0x80) return false;
    return true;
}

std::string ExpandSqlStatement(const TokenList* store, std::string_view statement, bool backslashEscapes) {
    // Every "%" is swapped for the full-width percent sign before ExpandTokens sees the statement,
    // and swapped back in the whole result afterwards.
    const std::string shielded = ReplaceAll(statement, "%", kFullWidthPercent);
    SqlContextTracker tracker(backslashEscapes);
    // The order matters: the text before the tag must be fed before context() is asked, and the
    // placed value after, or the next tag would be judged from a stale place.
    const TagValueFn place = [&](std::string_view name, std::string_view value, std::string_view since) {
        tracker.feed(since);
        std::string text = PlaceValue(tracker.context(), name, WithInnerTags(store, value), backslashEscapes);
        tracker.feed(text);
        return text;
    };
    return ReplaceAll(ExpandTokens(store, shielded, place), kFullWidthPercent, "%");
}

}  // namespace gs
