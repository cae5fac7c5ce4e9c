#pragma once
// SqlConnection over MariaDB Connector/C. Texts are exchanged as utf8mb4; fields come back as
// the client's text (numbers, dates and the like as the server writes them).

#include "data/sql_connection.h"

#include <memory>

namespace gs {

struct Settings;

// Connects with the [database] settings. Throws SqlError with the server's or the client's
// message when the connection cannot be made.
std::unique_ptr<SqlConnection> ConnectMariaDb(const Settings& settings);

}  // namespace gs
