/*
 * Drives SqlScriptRunner::ExecuteSQL over a fake connection. The script is cut at separators, and
 * each statement is expanded, trimmed, logged to the status line and run by its kind. Select
 * results write token columns row by row into the store, read through a callback. cmd_ columns set
 * the memo, stop the run, or send a chat prompt. A failure returns 1 and logs the error with its
 * statement; a finished run returns 0.
 */
#include "data/sql_script_runner.h"

#include "base/log.h"
#include "base/settings.h"
#include "data/sql_startup.h"
#include "native/token_store.h"
#include "tests/fakes/fake_data.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/failure_of.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gs {
namespace {

using Strings = std::vector<std::string>;
// This is the hyphen separator between CRLFs. Some scripts also use the 30-'#' form.
const std::string kSep = "\r\n/*------------------------------*/\r\n";

// LoggingHost records each status line and counts message pumps. It runs onPump before the base
// pump, so a case can act while the runner yields.
class LoggingHost : public test::FakeHost {
public:
    Strings lines;
    int pumps = 0;
    std::function<void()> onPump;
    void setStatusText(const std::string& text) override { lines.push_back(text); }
    void processMessages() override {
        ++pumps;
        if (onPump) onPump();
        FakeHost::processMessages();
    }
};

// Result copies every field into the row as a present value; a null field has to be built by hand.
SqlResult Result(Strings columns, std::vector<Strings> rows) {
    SqlResult r;
    r.columns = std::move(columns);
    for (auto& row : rows) {
        auto& out = r.rows.emplace_back();
        for (auto& field : row) out.emplace_back(std::move(field));
    }
    return r;
}

class SqlScriptRunnerTest : public ::testing::Test {
protected:
    // The log host is set here and cleared in TearDown. The runner and the chat client reach the
    // store only through callbacks returning tokens.get(), so replacing or freeing tokens takes
    // effect at once.
    void SetUp() override {
        SetLogHost(&host);
        auto connection = std::make_unique<test::FakeSqlConnection>();
        db = connection.get();
        auto poster = std::make_unique<test::FakeHttpPoster>();
        http = poster.get();
        settings.model = "m1";
        auto chat = std::make_unique<ChatClient>(settings, std::move(poster), [this] { return tokens.get(); });
        runner = std::make_unique<SqlScriptRunner>(host, [this] { return tokens.get(); }, std::move(connection),
                                                   std::move(chat));
    }
    void TearDown() override { SetLogHost(nullptr); }
    std::string token(const std::string& name) const { return GetTokenValue(tokens.get(), name); }

    LoggingHost host;
    Settings settings;
    std::unique_ptr<TokenList> tokens = std::make_unique<TokenList>();
    test::FakeSqlConnection* db = nullptr;
    test::FakeHttpPoster* http = nullptr;
    std::unique_ptr<SqlScriptRunner> runner;
};

// The notexec_ statement is logged trimmed but never run. The last piece ends in the hash
// separator, which leaves a CRLF-only statement. It is logged as an empty line and not run.
TEST_F(SqlScriptRunnerTest, RunsEachStatementAndLogsItExpandedAndTrimmed) {
    tokens->set("tok_a", "O'Brien");
    const std::string script = "update t set a='<#tok_a>'" + kSep + "  notexec_delete from t  " + kSep +
                               "insert into t values (1)##############################\r\n";
    EXPECT_EQ(runner->ExecuteSQL(script), 0);
    EXPECT_EQ(db->executed, (Strings{"update t set a='O''Brien'", "insert into t values (1)"}));
    EXPECT_EQ(host.lines, (Strings{"MySQL1->ExecuteSQL:Start", "update t set a='O''Brien'", "notexec_delete from t",
                                   "insert into t values (1)", "", "MySQL1->ExecuteSQL:End"}));
}

// Values are trimmed, so " 1 " is written as 1. The memo column sets the memo text. "other" is not
// written while my_tok_n is. The empty select y writes nothing.
TEST_F(SqlScriptRunnerTest, SelectColumnsBecomeTokensRowByRowAndSetTheMemo) {
    db->results["select x"] = Result({"tok_one", "cmd_Memo3->Text", "other", "my_tok_n"},
                                     {{" 1 ", "first", "o", "a"}, {"2", "second\r\n", "o", ""}});
    db->results["select y"] = Result({"tok_two"}, {});
    EXPECT_EQ(runner->ExecuteSQL("select x" + kSep + "select y"), 0);
    // The last row wins (its empty value removes my_tok_n again); values are trimmed.
    EXPECT_EQ(tokens->lines(), (Strings{"tok_one=2"}));
    EXPECT_EQ(host.memoText, "second");
}

// A null field reads as empty text, and setting a token to empty removes its line.
TEST_F(SqlScriptRunnerTest, NullFieldsReadAsEmpty) {
    tokens->set("tok_v", "old");
    SqlResult r;
    r.columns = {"tok_v"};
    r.rows.push_back({std::nullopt});
    db->results["select v"] = r;
    runner->ExecuteSQL("select v");
    EXPECT_EQ(token("tok_v"), "");
    EXPECT_TRUE(tokens->lines().empty());
}

// A lowercase "false" in either timer column ends the run at once. tok_before is written, but
// tok_after in that row is not. No later row or statement runs, and the run still returns 0 with
// its End line.
TEST_F(SqlScriptRunnerTest, TimerDirectiveFalseEndsTheRunAsASuccess) {
    for (const std::string column : {"cmd_Timer2->Enabled", "cmd_Timer3->Enabled"}) {
        tokens = std::make_unique<TokenList>();
        db->executed.clear();
        host.lines.clear();
        db->results["select s"] = Result({"tok_before", column, "tok_after"}, {{"b", "false", "a"}, {"b2", "x", "a2"}});
        EXPECT_EQ(runner->ExecuteSQL("select s" + kSep + "update t set a=1"), 0) << column;
        EXPECT_EQ(tokens->lines(), (Strings{"tok_before=b"})) << column;
        EXPECT_EQ(db->executed, (Strings{"select s"})) << column;
        EXPECT_EQ(host.lines.back(), "MySQL1->ExecuteSQL:End");
    }
    db->results["select s"] = Result({"cmd_Timer2->Enabled", "tok_after"}, {{"False", "a"}});
    runner->ExecuteSQL("select s" + kSep + "update t set a=1");
    EXPECT_EQ(db->executed.back(), "update t set a=1");  // letter case counts
}

// Exit ends the script, so the update never runs. The leading comment makes the select a command.
TEST_F(SqlScriptRunnerTest, ExitEndsTheScriptAndACommentedSelectIsACommand) {
    db->results["/* c */ select 1 as tok_x"] = Result({"tok_x"}, {{"1"}});
    EXPECT_EQ(runner->ExecuteSQL("/* c */ select 1 as tok_x" + kSep + "Exit now" + kSep + "update t set a=1"), 0);
    EXPECT_EQ(db->executed, (Strings{"/* c */ select 1 as tok_x"}));
    EXPECT_EQ(token("tok_x"), "");  // run as a command: its result is not read
    EXPECT_EQ(host.lines.back(), "MySQL1->ExecuteSQL:End");
}

// The failing statement is the last one sent. The error line is the connection's message, then
// SQL= and the statement.
TEST_F(SqlScriptRunnerTest, AFailingStatementEndsTheRunWithTheStatement) {
    db->failures["update b"] = "Table 'gs.b' doesn't exist";
    EXPECT_EQ(runner->ExecuteSQL("update a" + kSep + "update b" + kSep + "update c"), 1);
    EXPECT_EQ(db->executed, (Strings{"update a", "update b"}));
    EXPECT_EQ(host.lines.back(), "MySQL1->ExecuteSQL:Error Table 'gs.b' doesn't exist SQL=update b");
}

// The refused statement never reaches the connection. The error shows it as cut, with its CRLFs
// and raw tag.
TEST_F(SqlScriptRunnerTest, ARefusedTagFailsItsStatementBeforeItRuns) {
    tokens->set("tok_id", "1 or 1=1");
    EXPECT_EQ(runner->ExecuteSQL("update a" + kSep + "delete from t where id=<#tok_id>" + kSep + "update c"), 1);
    EXPECT_EQ(db->executed, (Strings{"update a"}));
    EXPECT_EQ(host.lines.back(),
              "MySQL1->ExecuteSQL:Error tag <#tok_id> refused: its value is not a plain number or identifier "
              "outside quotes SQL=\r\ndelete from t where id=<#tok_id>\r\n");
}

// Without a connection, ExecuteSQL returns 0 with no logging and no pumping.
TEST_F(SqlScriptRunnerTest, WithoutConnectionNothingRunsOrLogs) {
    SqlScriptRunner closed(host, [this] { return tokens.get(); }, nullptr, nullptr);
    EXPECT_EQ(closed.ExecuteSQL("update a"), 0);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(host.pumps, 0);
}

// There is one pump per statement, 2 in all. The select's 2 rows of 3 fields get two pumps per
// field, 12 in all, for 14 pumps.
TEST_F(SqlScriptRunnerTest, PendingEventsRunOncePerStatementAndTwicePerField) {
    db->results["select r"] = Result({"a", "b", "c"}, {{"1", "2", "3"}, {"4", "5", "6"}});
    runner->ExecuteSQL("select r" + kSep + "update t");
    EXPECT_EQ(host.pumps, 2 + 2 * 2 * 3);
}

// The hook fires once select o has run: it starts a nested ExecuteSQL and then frees the store.
// The outer run then goes on with its row, now getting a null store from the callback, and must
// still return 0.
TEST_F(SqlScriptRunnerTest, ANestedRunAndAStoreFreedInBetweenAreSafe) {
    db->results["select o"] = Result({"tok_o", "tok_p"}, {{"1", "2"}});
    db->results["select n"] = Result({"tok_n"}, {{"3"}});
    bool nested = false;
    host.onPump = [&] {
        if (nested || db->executed.empty() || db->executed.back() != "select o") return;
        nested = true;
        EXPECT_EQ(runner->ExecuteSQL("select n"), 0);
        tokens.reset();  // the window closed while the outer run waited
    };
    EXPECT_EQ(runner->ExecuteSQL("select o"), 0);
    EXPECT_TRUE(nested);
}

// Double square brackets in the value become angle brackets in the prompt. The request body
// carries the model from settings.
TEST_F(SqlScriptRunnerTest, ChatColumnSendsItsValueAsPrompt) {
    db->results["select c"] = Result({"cmd_ChatGPT"}, {{"Say [[hi]]"}});
    runner->ExecuteSQL("select c");
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->requests[0].body, R"({"model":"m1","messages":[{"role":"user","content":"Say <hi>"}]})");
    EXPECT_EQ(host.lines.back(), "MySQL1->ExecuteSQL:End");  // the chat failure does not end the run
}

// With no HostName, nothing connects. With a host but no prepared database, the platform's connect
// error comes back as the failure text. Once a database is prepared, the runner starts connected.
TEST(StartSqlScriptRunner, ConnectsOnlyWithAHostName) {
    test::FakeHost host;
    test::FakePlatform platform;
    Settings settings;
    auto runner = StartSqlScriptRunner(platform, host, settings, [] { return nullptr; });
    EXPECT_FALSE(runner->connected());
    EXPECT_EQ(platform.databaseConnects, 0);

    settings.HostName = "db";
    EXPECT_EQ(test::FailureOf([&] { StartSqlScriptRunner(platform, host, settings, [] { return nullptr; }); }),
              "Can't connect to server on 'db' (111)");
    platform.nextDatabase = std::make_unique<test::FakeSqlConnection>();
    EXPECT_TRUE(StartSqlScriptRunner(platform, host, settings, [] { return nullptr; })->connected());
}

}  // namespace
}  // namespace gs
