// SQL scripts against a real MariaDB server that the test binary starts for itself, and the
// database step of start-up. A local chat service answers the cmd_ChatGPT case.
#include "app/form.h"
#include "app/system_platform.h"
#include "base/log.h"
#include "data/chat_client.h"
#include "data/curl_http_post.h"
#include "data/mariadb_connection.h"
#include "data/sql_script_runner.h"
#include "native/token_store.h"
#include "tests/support/chat_server.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/loop_host.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace gs {
namespace {

using Strings = std::vector<std::string>;
// One of the two separator lines that split a script into statements; the tests use both.
const std::string kSep = "\r\n/*------------------------------*/\r\n";
const std::string kHashSep = "\r\n##############################\r\n";

// One MariaDB server serves the whole suite; before each test table t is dropped and made again
// and a new runner with its own connection is built, while check is a second connection used to
// prepare and inspect the table.
class SqlMariaDbTest : public ::testing::Test {
protected:
    // Held by raw pointer so the server starts once and outlives each test.
    static void SetUpTestSuite() { server = new test::MariaDbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        // Routes log lines to host, whose status lines the tests inspect; TearDown unhooks it.
        SetLogHost(&host);
        check = ConnectMariaDb(server->settings());
        check->execute("DROP TABLE IF EXISTS t");
        // n is DECIMAL(6,2), so 1.5 reads back as "1.50".
        check->execute("CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(200), d DATE NULL, n DECIMAL(6,2) NULL)");
        runner = makeRunner(settings());
    }
    void TearDown() override { SetLogHost(nullptr); }

    // The server's connection settings plus a model, a key and an endpoint at the local chat
    // server, so cmd_ChatGPT columns reach that server.
    Settings settings() const {
        Settings s = server->settings();
        s.model = "test-model";
        s.apiKey = "sk-test";
        s.Endpoint = chat.endpoint();
        return s;
    }
    std::unique_ptr<SqlScriptRunner> makeRunner(const Settings& s) {
        auto connection = ConnectMariaDb(s);
        // The chat client and the runner both reach tokens through a lambda, so values the test
        // sets are seen by the runner and values a SELECT produces land back in tokens.
        auto client = std::make_unique<ChatClient>(s, MakeCurlHttpPoster(), [this] { return &tokens; });
        return std::make_unique<SqlScriptRunner>(host, [this] { return &tokens; }, std::move(connection),
                                                 std::move(client));
    }
    // Every row of a query, fields joined by "|", NULL as "NULL".
    Strings rows(const std::string& sql) {
        Strings out;
        for (const auto& row : check->query(sql).rows) {
            std::string line;
            for (const auto& field : row) {
                if (!line.empty()) line += '|';
                // A NULL field has no value and prints as NULL, so the row (2, 'x', NULL, NULL)
                // reads "2|x|NULL|NULL".
                line += field.value_or("NULL");
            }
            out.push_back(line);
        }
        return out;
    }
    // Matches whole status lines only.
    bool logged(const std::string& line) const {
        const Strings all = host.statusLines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    static test::MariaDbServer* server;
    test::LoopHost host;
    test::ChatServer chat;
    TokenList tokens;
    std::unique_ptr<SqlConnection> check;
    std::unique_ptr<SqlScriptRunner> runner;
};

// Defined here, set in SetUpTestSuite.
test::MariaDbServer* SqlMariaDbTest::server = nullptr;

TEST_F(SqlMariaDbTest, StatementsBetweenBothSeparatorFormsRunAndSelectsFillTokens) {
    tokens.set("tok_jp", "日本語のテキスト　①");
    // A SELECT column named tok_... writes its value into the token of that name.
    const std::string script = "insert into t (id, a, d, n) values (1, 'one', '2024-02-29', 1.5)" + kSep +
                               "insert into t (id, a) values (2, '<#tok_jp>')" + kHashSep +
                               "select 1 as tok_one" + kSep +
                               "select id as tok_last, a as tok_a, d as tok_d, n as tok_n from t order by id" + kSep +
                               "select a as tok_jp_back from t where id = 2" + kSep +
                               "select d as tok_date, n as tok_dec from t where id = 1" + kSep +
                               "select 'none' as tok_none from t where id = 99";
    EXPECT_EQ(runner->ExecuteSQL(script), 0);
    EXPECT_EQ(rows("select id, a, d, n from t order by id"),
              (Strings{"1|one|2024-02-29|1.50", "2|日本語のテキスト　①|NULL|NULL"}));
    // tok_jp stays first, set before the run; for the two-row select the last row, id 2, decides,
    // and tok_d and tok_n are absent, both NULL in that row; the select with no rows sets nothing.
    EXPECT_EQ(tokens.lines(), (Strings{"tok_jp=日本語のテキスト　①", "tok_one=1", "tok_last=2",
                                       "tok_a=日本語のテキスト　①", "tok_jp_back=日本語のテキスト　①",
                                       "tok_date=2024-02-29", "tok_dec=1.50"}));
    EXPECT_TRUE(logged("MySQL1->ExecuteSQL:Start"));
    // The log shows each statement after its tags were replaced.
    EXPECT_TRUE(logged("insert into t (id, a) values (2, '日本語のテキスト　①')"));
    EXPECT_EQ(host.statusLines().back(), "MySQL1->ExecuteSQL:End");
}

TEST_F(SqlMariaDbTest, DirectivesExitAndNotexec) {
    // A statement starting notexec_ is skipped, and columns named cmd_... act on the host instead
    // of setting tokens.
    const std::string script = "insert into t (id, a) values (1, 'memo text')" + kSep +
                               "notexec_insert into t (id) values (2)" + kSep +
                               "select a as `cmd_Memo3->Text`, 'false' as `cmd_Timer2->Enabled`, 'x' as tok_after "
                               "from t" + kSep + "insert into t (id) values (3)";
    EXPECT_EQ(runner->ExecuteSQL(script), 0);
    EXPECT_EQ(host.memoText(), "memo text");
    // Nothing after the Timer2 column took effect: tok_after was not set and the last insert did
    // not run, yet the result is 0.
    EXPECT_EQ(tokens.lines(), Strings{});
    EXPECT_EQ(rows("select id from t"), Strings{"1"});
    EXPECT_EQ(host.statusLines().back(), "MySQL1->ExecuteSQL:End");

    // An Exit statement ends the script with 0, so id 5 is never inserted.
    EXPECT_EQ(runner->ExecuteSQL("insert into t (id) values (4)" + kSep + "Exit now" + kSep +
                                 "insert into t (id) values (5)"), 0);
    EXPECT_EQ(rows("select id from t order by id"), (Strings{"1", "4"}));
}

TEST_F(SqlMariaDbTest, AnErrorInTheSecondOfThreeStatementsLeavesTheFirstDone) {
    // The third statement does not run once the second fails, and the result is 1.
    EXPECT_EQ(runner->ExecuteSQL("insert into t (id) values (1)" + kSep + "insert into missing values (2)" + kSep +
                                 "insert into t (id) values (3)"), 1);
    EXPECT_EQ(rows("select id from t"), Strings{"1"});
    // The error line joins the server's message and the failing statement.
    EXPECT_EQ(host.statusLines().back(), "MySQL1->ExecuteSQL:Error Table '" + std::string(test::MariaDbServer::kDatabase) +
                                             ".missing' doesn't exist SQL=insert into missing values (2)");
}

TEST_F(SqlMariaDbTest, QuotedTagsStoreHostileValuesVerbatim) {
    // Values with quotes, backslashes, a percent sign and a line break, each put into its own row
    // through a quoted tag.
    const Strings values = {"O'Brien", "x'; drop table t; --", "back\\slash \\' \"dq\"", "50% off", "a\nb"};
    for (std::size_t i = 0; i < values.size(); ++i) tokens.set("tok_v" + std::to_string(i), values[i]);
    std::string script;
    for (std::size_t i = 0; i < values.size(); ++i)
        script += (i ? kSep : "") + "insert into t (id, a) values (" + std::to_string(i) + ", '<#tok_v" +
                  std::to_string(i) + ">')";
    // Only "50% off" starts with 50, so the count is 1.
    script += kSep + "select count(*) as tok_count from t where a like '50%'";
    // A tag inside double quotes counts as quoted too; row 4 gets O'Brien, hence expected[4].
    script += kSep + "update t set a = \"<#tok_v0>\" where id = 4";
    EXPECT_EQ(runner->ExecuteSQL(script), 0);
    Strings expected = values;
    expected[4] = values[0];
    EXPECT_EQ(rows("select a from t order by id"), expected);
    EXPECT_EQ(tokens.lines().back(), "tok_count=1");
}

TEST_F(SqlMariaDbTest, NoBackslashEscapesModeIsFollowed) {
    // Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so the tag's value must be
    // quoted by the session's rule to be stored unchanged.
    tokens.set("tok_v", "c:\\dir\\' x");
    EXPECT_EQ(runner->ExecuteSQL("set session sql_mode = 'NO_BACKSLASH_ESCAPES'" + kSep +
                                 "insert into t (id, a) values (1, '<#tok_v>')"), 0);
    EXPECT_EQ(rows("select a from t"), Strings{"c:\\dir\\' x"});
}

TEST_F(SqlMariaDbTest, AnUnquotedTagWithMoreThanAValueIsRefused) {
    check->execute("insert into t (id, a) values (1, 'keep'), (2, 'keep')");
    // Outside quotes a tag may hold only a plain number or identifier; this value holds more, so
    // the statement does not run and both rows stay.
    tokens.set("tok_id", "1 or 1=1");
    EXPECT_EQ(runner->ExecuteSQL("delete from t where id=<#tok_id>"), 1);
    EXPECT_EQ(rows("select count(*) from t"), Strings{"2"});
    EXPECT_EQ(host.statusLines().back(), "MySQL1->ExecuteSQL:Error tag <#tok_id> refused: its value is not a plain "
                                         "number or identifier outside quotes SQL=delete from t where id=<#tok_id>");
    // A plain number is accepted in the same place and deletes row 2.
    tokens.set("tok_id", "2");
    EXPECT_EQ(runner->ExecuteSQL("delete from t where id=<#tok_id>"), 0);
    EXPECT_EQ(rows("select id from t"), Strings{"1"});
}

TEST_F(SqlMariaDbTest, ChatColumnSendsThePromptAndTheAnswerFeedsTheNextStatement) {
    test::TempDir chatLogs;
    // Chat exchanges of this test are logged into a temporary folder.
    SetChatLogDir(chatLogs.path() + "/");
    chat.reply({200, test::ChatAnswerJson("chatcmpl-db1", "It's <fine> #1"), false});
    // A column named cmd_ChatGPT sends its value as the prompt, and the answer returns in
    // tok_ChatGPT_Response_content for the next statement.
    const std::string script = "select concat('Rate: ', 'a', '[[b]]') as cmd_ChatGPT" + kSep +
                               "insert into t (id, a) values (1, '<#tok_ChatGPT_Response_content>')";
    EXPECT_EQ(runner->ExecuteSQL(script), 0);
    SetChatLogDir("");
    const auto seen = chat.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The [[b]] of the prompt is sent as <b>.
    EXPECT_EQ(nlohmann::json::parse(seen[0].body)["messages"][0]["content"], "Rate: a<b>");
    // In the stored answer < and > became [[ and ]], and # became ||.
    EXPECT_EQ(rows("select a from t"), Strings{"It's [[fine]] ||1"});
}

TEST_F(SqlMariaDbTest, SocketPathAndWrongPassword) {
    Settings bySocket = server->settings();
    // A HostName holding the server's socket path connects over that socket; current_user then
    // shows the account at localhost.
    bySocket.HostName = server->socketPath();
    EXPECT_EQ(ConnectMariaDb(bySocket)->query("select current_user()").rows.at(0).at(0),
              std::string(test::MariaDbServer::kUser) + "@localhost");
    Settings wrong = server->settings();
    wrong.Password = "nope";
    // The attempt must throw SqlError; returning at all fails the test.
    try {
        ConnectMariaDb(wrong);
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("Access denied for user"), std::string::npos) << e.what();
    }
}

// The database step of start-up, through the real platform: a connection failure is the
// "TForm1 - Error " path and leaves the HTTP server stopped.
TEST_F(SqlMariaDbTest, StartUpConnectsFromConfigIni) {
    const Settings db = server->settings();
    // The first pass uses the right password and must start fully, the second a wrong one.
    for (const std::string& password : {std::string(db.Password), std::string("wrong")}) {
        test::TempDir home;
        test::WriteTextFile(home.file("config.ini"),
                            "[HTTPServer]\r\nPort=" + std::to_string(test::FreePort()) + "\r\n[database]\r\nHostName=" +
                                db.HostName + "\r\nDatabase=" + db.Database + "\r\nUserName=" + db.UserName +
                                "\r\nPassword=" + password + "\r\n");
        SystemPlatform platform;
        // The form gets the shared host and the real platform; Construct runs start-up from the
        // config.ini in home.
        Form form(host, platform, home.path());
        form.Construct();
        const Strings lines = host.statusLines();
        const bool ok = password == db.Password;
        // sqlRunner exists and is connected only with the right password.
        EXPECT_EQ(form.sqlRunner && form.sqlRunner->connected(), ok) << password;
        // With the right password start-up ends with the HTTP server active; with the wrong one
        // the last line is the start-up error instead.
        EXPECT_EQ(lines.back() == "HTTPServer:Active", ok) << lines.back();
        if (!ok) {
            EXPECT_EQ(lines.back().rfind("TForm1 - Error Access denied for user", 0), 0u) << lines.back();
        }
        // No status line may show the password.
        for (const std::string& line : lines) EXPECT_EQ(line.find(db.Password), std::string::npos) << line;
        // ResetLog clears the log setup, so host is hooked back for the next pass.
        ResetLog();
        SetLogHost(&host);
    }
}

}  // namespace
}  // namespace gs
