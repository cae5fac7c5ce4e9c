#pragma once
// The database as the SQL script runner sees it: run a statement, read a result as texts.
// MariaDB Connector/C implements it (data/mariadb_connection.h); unit tests use a fake.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs {

// A failure of the database: the server's or the client library's own message.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A result set with every field as the client's text; nullopt stands for NULL.
struct SqlResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // Runs a statement and drops whatever result it gives. Throws SqlError.
    virtual void execute(const std::string& sql) = 0;
    // Runs a statement and reads its whole result; a statement without one gives no columns.
    // Throws SqlError.
    virtual SqlResult query(const std::string& sql) = 0;
    // False when the server treats a backslash in a quoted text as an ordinary character
    // (sql_mode NO_BACKSLASH_ESCAPES); quoting a value depends on it.
    virtual bool backslashEscapes() const = 0;
};

}  // namespace gs
