#pragma once
// Fakes of the database and the chat service's HTTP client for unit tests: they record what
// they were asked and answer what the test scripted.

#include "data/http_post.h"
#include "data/sql_connection.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gs::test {

class FakeSqlConnection : public SqlConnection {
public:
    std::vector<std::string> executed;  // every statement, queries and commands, in order
    std::map<std::string, SqlResult> results;  // what a query answers; others answer no rows
    std::map<std::string, std::string> failures;  // statement -> the server's message
    bool noBackslashEscapes = false;
    std::function<void(const std::string&)> onRun;  // called before each statement answers

    void execute(const std::string& sql) override { run(sql); }
    SqlResult query(const std::string& sql) override {
        run(sql);
        auto it = results.find(sql);
        return it == results.end() ? SqlResult{} : it->second;
    }
    bool backslashEscapes() const override { return !noBackslashEscapes; }

private:
    void run(const std::string& sql) {
        executed.push_back(sql);
        if (onRun) onRun(sql);
        auto it = failures.find(sql);
        if (it != failures.end()) throw SqlError(it->second);
    }
};

class FakeHttpPoster : public HttpPoster {
public:
    std::vector<HttpPostRequest> requests;
    std::deque<HttpPostResult> answers;  // in order; when none is left, a connection failure

    HttpPostResult post(const HttpPostRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return {"Could not connect to server", 0, "", ""};
        HttpPostResult r = std::move(answers.front());
        answers.pop_front();
        return r;
    }
};

}  // namespace gs::test
