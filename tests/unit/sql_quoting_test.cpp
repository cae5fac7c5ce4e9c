/*
 * Checks the steps that turn a script with <#name> tags into statements. CutSqlScript splits at
 * either separator form, and KindOfSqlStatement sorts a statement by its first characters.
 * QuoteSqlText escapes a value for one quote character. ExpandSqlStatement finds whether each tag
 * stands in quotes, in a comment or in plain text, and fails naming the tag when its value cannot
 * stand there. ParseDbAddress splits host, port or socket path.
 */
#include "data/db_address.h"
#include "data/sql_connection.h"
#include "data/sql_quoting.h"
#include "data/sql_script.h"
#include "native/token_store.h"
#include "tests/support/failure_of.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gs {
namespace {

using Strings = std::vector<std::string>;
const std::string kSep(kSqlSeparator);
const std::string kHashes(kSqlHashSeparator);

// n separators always give n+1 pieces, with empty pieces at either end. Only the separator itself
// is removed, so the CRLFs around it stay in the neighbouring pieces.
TEST(CutSqlScript, SeparatorsAnywhereGiveOneStatementMoreThanSeparators) {
    const std::pair<std::string, Strings> cases[] = {
        {"", {}},
        {"select 1", {"select 1"}},
        {"a\r\n" + kSep + "\r\nb", {"a\r\n", "\r\nb"}},
        {"a" + kHashes + "b", {"a", "b"}},
        {"a " + kSep + " b " + kHashes + " c", {"a ", " b ", " c"}},  // mid-line, both forms
        {"a" + kSep, {"a", ""}},
        {kSep + kSep, {"", "", ""}},
        {"a" + kHashes + "#b", {"a", "#b"}},  // 31 "#": the first 30 are the separator
        {"a/*-----------------------------*/b", {"a/*-----------------------------*/b"}},  // 29 hyphens
        {"x\r\ny", {"x\r\ny"}},
    };
    for (const auto& [script, expected] : cases) EXPECT_EQ(CutSqlScript(script), expected) << script;
}

// Matching is on leading characters, ignoring case. Select gives Query, notexec_ gives Skipped,
// exit gives Exit and an empty text gives Empty. Anything else is a Command, including a leading
// comment or a WITH query.
TEST(KindOfSqlStatement, FirstCharactersInAnyCase) {
    const std::pair<const char*, SqlStatementKind> cases[] = {
        {"", SqlStatementKind::Empty},
        {"select 1", SqlStatementKind::Query},
        {"SELECT 1", SqlStatementKind::Query},
        {"/* c */ select 1", SqlStatementKind::Command},
        {"notexec_update t set a=1", SqlStatementKind::Skipped},
        {"NotExec_x", SqlStatementKind::Skipped},
        {"exit", SqlStatementKind::Exit},
        {"Exit now", SqlStatementKind::Exit},
        {"update t set a=1", SqlStatementKind::Command},
        {"with x as (select 1) select * from x", SqlStatementKind::Command},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(KindOfSqlStatement(text), kind) << text;
}

// The chosen quote is doubled. With backslash escapes on, the other quote gets a backslash, a
// backslash is doubled, and LF, CR and 0x1A become \n, \r and \Z. With them off, only the quote is
// doubled. % is left alone.
TEST(QuoteSqlText, EscapesWhatCouldEndTheText) {
    struct Case {
        const char* value;
        char quote;
        bool backslashes;
        std::string expected;
    };
    const Case cases[] = {
        {"O'Brien", '\'', true, "O''Brien"},
        {"x'; drop table t; --", '\'', true, "x''; drop table t; --"},
        {"a\\", '\'', true, "a\\\\"},
        {"say \"hi\"", '\'', true, "say \\\"hi\\\""},
        {"say \"hi\"", '"', true, "say \"\"hi\"\""},
        {"it's", '"', true, "it\\'s"},
        {"l1\nl2\r\x1a", '\'', true, "l1\\nl2\\r\\Z"},
        {"a\\'b", '\'', false, "a\\''b"},  // NO_BACKSLASH_ESCAPES: a backslash is plain text
        {"50%", '\'', true, "50%"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteSqlText(c.value, c.quote, c.backslashes), c.expected) << c.value;
    // The explicit length keeps the NUL byte in the string; it comes out as \0.
    EXPECT_EQ(QuoteSqlText(std::string("a\0b", 3), '\'', true), "a\\0b");
}

// The store holds values with quotes, values that would close a quoted text, numbers, identifiers,
// a backtick and a trailing backslash. It also holds values that are themselves tag text, so each
// placement rule can be hit.
class ExpandSqlStatementTest : public ::testing::Test {
protected:
    ExpandSqlStatementTest() {
        store.loadBytes(
            "tok_name=O'Brien\n"
            "tok_inj=x'; drop table t; --\n"
            "tok_or=1 or 1=1\n"
            "tok_n=42\n"
            "tok_neg=-3.5\n"
            "tok_id=col_1\n"
            "tok_col=\xE5\x90\x8D\xE5\x89\x8D\n"  // 名前
            "tok_tick=a`b\n"
            "tok_m=M\n"
            "tok_bs=a\\\n"
            "tok_pct=\xEF\xBC\x85x\n"  // ％x
            "tok_ref=<#tok_name>!\n"
            "tok_open=<#nothing\n"
            "tok_close=>\n");
    }
    std::string expand(const std::string& statement, bool backslashes = true) {
        return ExpandSqlStatement(&store, statement, backslashes);
    }
    TokenList store;
};

// Inside single quotes O'Brien becomes O''Brien, while inside double quotes its quote gets a
// backslash. Outside quotes only plain values pass: -3.5, col_1 and 42. Quote characters inside
// comments open no text. The fullwidth percent sign becomes an ASCII one in the value and in the
// statement's own text. Every result ends with CRLF.
TEST_F(ExpandSqlStatementTest, ValuesInQuotesAreEscapedAndOtherPlacesTakePlainValuesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"update t set a='<#tok_name>'", "update t set a='O''Brien'\r\n"},
        {"update t set a='<#tok_inj>' where id=<#tok_n>", "update t set a='x''; drop table t; --' where id=42\r\n"},
        {"select \"<#tok_name>\"", "select \"O\\'Brien\"\r\n"},
        {"select 'it''s <#tok_name>'", "select 'it''s O''Brien'\r\n"},
        {"select 'a\\'<#tok_bs>'", "select 'a\\'a\\\\'\r\n"},
        {"select * from t where a=<#tok_neg> and b=<#tok_id>", "select * from t where a=-3.5 and b=col_1\r\n"},
        {"select `<#tok_col>` from t", "select `\xE5\x90\x8D\xE5\x89\x8D` from t\r\n"},
        {"select 1 -- it's\nfrom t where a=<#tok_n>", "select 1 -- it's\nfrom t where a=42\r\n"},
        {"select 1 /* it's */, <#tok_n>", "select 1 /* it's */, 42\r\n"},
        {"select 1 like '50%'", "select 1 like '50%'\r\n"},
        {"select '<#tok_pct>', '\xEF\xBC\x85'", "select '%x', '%'\r\n"},
        {"select '<#tok_ref>'", "select 'O''Brien!'\r\n"},  // a value's own tags, expanded once
        {"update t set a='<#tok_open>' where id=5 and b='<#tok_close>'", "update t set a='' where id=5 and b='>'\r\n"},
        {"select '<#tok_missing>'", "select ''\r\n"},
    };
    for (const auto& [statement, expected] : cases) EXPECT_EQ(expand(statement), expected) << statement;
}

// Tags inside comments are judged as if outside quotes, so only plain values pass there. A missing
// token also fails, since its empty value is not plain.
TEST_F(ExpandSqlStatementTest, RefusedValuesNameTheirTag) {
    const std::string plain = "is not a plain number or identifier outside quotes";
    const std::pair<std::string, std::string> cases[] = {
        {"select * from t where id=<#tok_or>", "tag <#tok_or> refused: its value " + plain},
        {"select * from t where id=<#tok_missing>", "tag <#tok_missing> refused: its value " + plain},
        {"select 1 -- it's\n, <#tok_inj>", "tag <#tok_inj> refused: its value " + plain},
        {"select 1 # it's\n, <#tok_or>", "tag <#tok_or> refused: its value " + plain},
        {"select 1 /* it's */ <#tok_or>", "tag <#tok_or> refused: its value " + plain},
        {"select 1 /*!50000 <#tok_or> */", "tag <#tok_or> refused: its value " + plain},
        {"select 1 -- <#tok_or>", "tag <#tok_or> refused: its value " + plain},  // comments too
        {"select `<#tok_tick>`", "tag <#tok_tick> refused: its value is not an identifier inside backquotes"},
        {"select 1 /*<#tok_m>!drop table t*/", "tag <#tok_m> refused: its value stands where the text around it is not settled"},
        {"select '\\<#tok_name>'", "tag <#tok_name> refused: its value stands where the text around it is not settled"},
    };
    for (const auto& [statement, message] : cases)
        EXPECT_EQ(test::FailureOf([&] { expand(statement); }), message) << statement;
}

TEST_F(ExpandSqlStatementTest, WithoutBackslashEscapesABackslashEndsNothing) {
    // Here 'a\' is a whole text, so the tag after it stands outside quotes.
    EXPECT_EQ(test::FailureOf([&] { expand("select 'a\\', <#tok_or>", false); }),
              "tag <#tok_or> refused: its value is not a plain number or identifier outside quotes");
    // With backslash escapes off, the value's trailing backslash is copied as it is.
    EXPECT_EQ(expand("select 'a\\', '<#tok_bs>'", false), "select 'a\\', 'a\\'\r\n");
}

// A host alone gets port 0, and a bracketed IPv6 address takes a port. A bare IPv6 address is all
// host. A path starting with / becomes the socket. An empty, non-numeric, zero, too-large or
// negative port throws.
TEST(ParseDbAddress, HostPortAndSocketForms) {
    struct Case {
        const char* text;
        const char* host;
        unsigned port;
        const char* socket;
    };
    const Case cases[] = {
        {"db.example", "db.example", 0, ""},
        {"127.0.0.1:3307", "127.0.0.1", 3307, ""},
        {"localhost:3306", "localhost", 3306, ""},
        {"[::1]:3307", "::1", 3307, ""},
        {"::1", "::1", 0, ""},
        {"/run/mysqld/mysqld.sock", "", 0, "/run/mysqld/mysqld.sock"},
    };
    for (const Case& c : cases) {
        const DbAddress a = ParseDbAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.socket, c.socket) << c.text;
    }
    for (const char* bad : {"db:", "db:x", "db:0", "db:70000", "db:-1"})
        EXPECT_NE(test::FailureOf([&] { ParseDbAddress(bad); }), "no failure") << bad;
}

}  // namespace
}  // namespace gs
