#pragma once
// ExecuteNative: the small command language that page scripts reach through the bridge. One call
// carries "name=value" pairs joined by "&"; at most one command of the dispatch table runs.
// A text with a marker but no command is shown in Memo1 with a timestamp.
//
// Danger: execScript006/007 and every SetToken line let the window handle its pending messages,
// so another bridge call (even a nested ExecuteNative) can run in the middle of a command.

#include <functional>
#include <string>

namespace gs {

class Desktop;
class Host;
class PageInput;
class TokenList;
struct Folders;

struct NativeEnv {
    Host& host;
    // The store as its owner holds it: read at each use, because a command that handles the
    // window's messages may outlive the store (close frees it). Null: no tokens.
    TokenList* const& tokens;
    const Folders& folders;
    PageInput& page;
    Desktop& desktop;
    // Runs a SQL script and answers its result; empty when there is no database.
    std::function<int(const std::string& script)> executeSql;
    // Runs an include script (a file name under include/) in the page.
    std::function<void(const std::string& fileName)> includeJs;
};

// Never throws; a failing command leaves "err" and two CR LF in Memo1.
void ExecuteNative(NativeEnv& env, const std::string& commandText);

// True when the text holds one of the 21 markers (case-sensitive substring search).
bool HasNativeMarker(const std::string& commandText);

}  // namespace gs
