#pragma once
// The program-side half of the bridge: runs the native method a page script called and answers
// through window.__external_resolve. Methods are registered by name; the layers that implement
// them (runner, native, PDF) are wired in by the program's top.
//
// Danger: a method may wait for the browser, and a wait handles the window's messages. A bridge
// call that arrives meanwhile is queued and handled after the current one, so that a page firing
// thousands of calls without awaiting them cannot nest waits without bound.

#include "base/run_context.h"

#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>

namespace gs {

// One request of a page script.
struct BridgeCall {
    std::string id, method;
    nlohmann::ordered_json params;  // an object, or null when the request had none usable
    std::string sessionId;          // of the binding event: where the reply goes
    // A parameter as text: a string's content, a number's decimal text, else empty.
    std::string param(const char* name) const;
};

class BindingDispatcher {
public:
    // Runs a method; its result is the reply payload (a JavaScript expression). Throwing rejects
    // the page's promise with the message.
    using Method = std::function<std::string(const BridgeCall&)>;

    explicit BindingDispatcher(RunContext& context);

    // replies = false: the call ends without an answer (Quit).
    void addMethod(const std::string& name, Method method, bool replies = true);

    void OnBindingCalled(const std::string& sessionId, const std::string& payload);
    // {"type":"stepDone"|"stepFail","message":...} signals that let the step runner go on.
    void OnNativeHostSignal(const std::string& payload);
    // Called for a step signal: lets the step runner go on.
    std::function<void()> releaseStep;

    // Program-wide variables of SetGlobalVar/GetGlobalVar; survive every navigation, never saved.
    std::map<std::string, std::string> globalVars;

private:
    struct Entry {
        Method method;
        bool replies = true;
    };
    void handle(const std::string& sessionId, const std::string& payload);
    std::string CdpForward(const BridgeCall& call);
    void SendReply(const std::string& sessionId, const std::string& id, bool ok, std::string payload);

    RunContext& ctx_;
    std::unordered_map<std::string, Entry> methods_;
    bool busy_ = false;
    std::deque<std::pair<std::string, std::string>> queued_;
};

}  // namespace gs
