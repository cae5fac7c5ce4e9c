#pragma once
// The message of the failure an action raises, or "no failure": lets a table of cases compare
// failure texts word for word.

#include <functional>
#include <stdexcept>
#include <string>

namespace gs::test {

inline std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace gs::test
