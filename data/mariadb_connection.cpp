/*
 * Opens a MariaDB client connection from the settings and wraps it as a SqlConnection.
 * ConnectMariaDb initialises the client library once per process, parses HostName, sets utf8mb4,
 * the connect time-out and, with a port, TCP, then connects with multi-result support. The wrapper
 * owns the handle and closes it when destroyed. Each execute or query sends the statement, stores
 * its first result, then reads and drops any further results so the next statement can run.
 */
#include "data/mariadb_connection.h"

#include "base/settings.h"
#include "data/db_address.h"

#include <mysql.h>

#include <mutex>

namespace gs {

namespace {

constexpr unsigned kConnectTimeoutSeconds = 30;

struct ResultDeleter {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

class MariaDbConnection : public SqlConnection {
public:
    explicit MariaDbConnection(MYSQL* mysql) : mysql_(mysql) {}
    ~MariaDbConnection() override { mysql_close(mysql_); }
    MariaDbConnection(const MariaDbConnection&) = delete;
    MariaDbConnection& operator=(const MariaDbConnection&) = delete;

    void execute(const std::string& sql) override {
        run(sql);
        ResultPtr result(mysql_store_result(mysql_));
        // A null result with a non-zero field count means a result was due but could not be read;
        // a statement that gives no result yields null and zero fields, which is not an error.
        if (!result && mysql_field_count(mysql_) != 0) fail();
        drainResults();
    }

    SqlResult query(const std::string& sql) override {
        run(sql);
        SqlResult out;
        ResultPtr result(mysql_store_result(mysql_));
        if (!result && mysql_field_count(mysql_) != 0) fail();
        if (result) read(result.get(), out);
        drainResults();
        return out;
    }

    bool backslashEscapes() const override {
        unsigned status = 0;
        // Reads the server status flags; backslashes act as escapes unless the
        // NO_BACKSLASH_ESCAPES bit is set.
        mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status);
        return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
    }

private:
    [[noreturn]] void fail() const { throw SqlError(mysql_error(mysql_)); }

    void run(const std::string& sql) {
        if (mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) fail();
    }

    // Stored procedures answer with several results; the connection is unusable until all are read.
    void drainResults() {
        for (;;) {
            // mysql_next_result gives 0 when another result follows, -1 when none is left and a
            // positive value on error.
            const int next = mysql_next_result(mysql_);
            if (next > 0) fail();
            if (next < 0) return;
            ResultPtr dropped(mysql_store_result(mysql_));
        }
    }

    static void read(MYSQL_RES* result, SqlResult& out) {
        const unsigned columns = mysql_num_fields(result);
        const MYSQL_FIELD* fields = mysql_fetch_fields(result);
        for (unsigned i = 0; i < columns; ++i) out.columns.emplace_back(fields[i].name, fields[i].name_length);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            auto& fieldsOfRow = out.rows.emplace_back();
            for (unsigned i = 0; i < columns; ++i) {
                // Fields are copied by the lengths the client reports, so embedded NUL bytes
                // survive; a null pointer is SQL NULL.
                if (row[i]) fieldsOfRow.emplace_back(std::string(row[i], lengths[i]));
                else fieldsOfRow.emplace_back(std::nullopt);
            }
        }
    }

    MYSQL* mysql_;
};

}  // namespace

std::unique_ptr<SqlConnection> ConnectMariaDb(const Settings& settings) {
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
    const DbAddress address = ParseDbAddress(settings.HostName);
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) throw SqlError("mysql_init failed: out of memory");
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
    if (address.port != 0) {
        // "localhost" would otherwise mean the default socket and ignore the port.
        const unsigned tcp = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &tcp);
    }
    // For a socket the host is "localhost", which makes the client use the socket path passed
    // alongside.
    const char* host = address.socket.empty() ? address.host.c_str() : "localhost";
    const char* socket = address.socket.empty() ? nullptr : address.socket.c_str();
    const char* database = settings.Database.empty() ? nullptr : settings.Database.c_str();
    // CLIENT_MULTI_RESULTS lets stored procedures send their several results, which drainResults
    // then reads.
    if (!mysql_real_connect(mysql, host, settings.UserName.c_str(), settings.Password.c_str(), database,
                            address.port, socket, CLIENT_MULTI_RESULTS)) {
        // The message is copied before mysql_close frees the handle it belongs to.
        SqlError error(mysql_error(mysql));
        mysql_close(mysql);
        throw error;
    }
    return std::make_unique<MariaDbConnection>(mysql);
}

}  // namespace gs
