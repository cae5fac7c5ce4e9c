/*
 * Interprets one command text from the page bridge. It first checks that the text holds at least
 * one marker substring, then parses it once into name=value pairs and walks the row table. The
 * first row whose pair fires gets its value converted and logged, then runs. A text with a marker
 * that no row takes goes to Memo1 and the log under a timestamp. Service failures are logged where
 * they happen. Anything else thrown in a row, such as a bad integer field or a page input error,
 * reaches the catch-all in ExecuteNative and leaves "err" in Memo1.
 */
#include "native/execute_native.h"

#include "base/confined_path.h"
#include "base/folders.h"
#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "base/text_decode.h"
#include "native/command_text.h"
#include "native/desktop.h"
#include "native/expand_tokens.h"
#include "native/page_input.h"
#include "native/token_store.h"

#include <climits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gs {

namespace {

// These are substrings that make a text a native command at all. "tok_value" and "cmd=" name no
// row, so a text carrying only them always ends in ShowFallThrough.
const char* const kMarkers[] = {
    "tok_value",      "cmd=",           "SetToken=",      "execSQLFile=",        "ExecTimerScriptFile1=",
    "LoadFromFile1=", "CDP_InsertText=", "CDP_MouseClick=", "CDP_KeyEvent=",     "execScript005=",
    "execScript007=", "execScript008=", "execScript009=", "execScript010=",      "execScript011=",
    "execScript012=", "execScript006=", "Browser2Close=", "Clipboard1SetText=",  "SaveLog1=",
    "execScript=",
};

// Holds what every row's run function gets: the environment, the raw text (which ShowFallThrough
// shows) and the pairs parsed once, so no row parses the text again.
struct Call {
    NativeEnv& env;
    const std::string& text;
    std::vector<std::string> pairs;
};

// Narrows a decimal field to int. A field that does not parse or lies outside int's range throws,
// so "3000000000" fails the command instead of wrapping.
int Integer(const std::string& field) {
    const auto n = ParseDecimal(field);
    if (!n || *n < INT_MIN || *n > INT_MAX) throw std::runtime_error("not an integer: " + field);
    return static_cast<int>(*n);
}

// Reads the index-th "|"-separated field as an int; with "10|20", index 0 gives 10 and index 1
// gives 20.
int IntegerField(const std::string& value, std::size_t index) { return Integer(SplitField(value, "|", index)); }

// Calls one of the services the program may lack (the database, include scripts), logging its
// absence or its failure under the command's name.
template <class Service>
void CallService(const Service& service, const std::string& command, const std::string& absent,
                 const std::string& argument) {
    // An empty service is logged with the absent text instead of being called, since calling an
    // empty std::function would throw.
    if (!service) {
        LogLine("ExecuteNative - " + command + ": " + absent);
        return;
    }
    // Only std::exception failures are caught here, and the command still counts as handled, so
    // Memo1 does not get "err".
    try {
        service(argument);
    } catch (const std::exception& e) {
        LogLine("ExecuteNative - " + command + ": " + e.what());
    }
}

// The include/ or program-folder file named by a page script, CR LF after every line; empty when
// there is none. A page must not feed the database any file of the machine: a name that leaves
// those folders, by its text or through a symlink, is refused (nullopt).
std::optional<std::string> ReadSqlScript(const Folders& folders, const std::string& name) {
    // The include folder is tried before the program folder, so a name present in both is read
    // from include/.
    for (const std::string* folder : {&folders.IncludeDir, &folders.AppDir}) {
        const ConfinedFile file = ResolveInside(*folder, name);
        // A name that escapes stops the search at once; the next folder is not tried.
        if (file.where == Confinement::Outside) return std::nullopt;
        if (file.where == Confinement::NotFound) continue;
        const auto bytes = ReadFileBytes(file.path);
        // A file that resolves but cannot be read throws instead of falling through, so
        // ExecuteNative's catch puts "err" in Memo1.
        if (!bytes) throw std::runtime_error("cannot read " + file.path);
        return WithCrLfLines(DecodeTextWithBom(*bytes));
    }
    // A name found in neither folder gives an empty script, and RunSqlFile still passes that empty
    // script to executeSql.
    return std::string();
}

void RunSqlFile(Call& c, const std::string& value) {
    const std::optional<std::string> script = ReadSqlScript(c.env.folders, value);
    if (!script) {
        LogLine("ExecuteNative - execSQLFile refused: " + value + " is not a file name inside the program folder");
        return;
    }
    CallService(c.env.executeSql, "execSQLFile", "the database is not available", *script);
}

void RunInclude(Call& c, const std::string& value) {
    CallService(c.env.includeJs, "execScript", "include scripts are not available", value);
}

// Logs all pairs as one CR LF-joined block, then sets a token for every pair, including the
// "SetToken" pair itself. Each value is looked up again by name through PairValue rather than
// taken from its own line.
void SetTokens(Call& c, const std::string&) {
    std::string all;
    for (const std::string& line : c.pairs) all += line + "\r\n";
    LogLine("ExecuteNative - SetToken=" + all);
    for (const std::string& line : c.pairs) {
        // Messages are pumped before the store is touched, so SetTokenValue reads the token
        // pointer as it stands after anything handled during the pump.
        c.env.host.processMessages();
        const std::string name(PairName(line));
        SetTokenValue(c.env.tokens, name, PairValue(c.pairs, name));
    }
}

// The value has the form type|key|code|virtualKeyCode|modifiers; if either numeric field is not an
// int, the whole command fails.
void KeyEvent(Call& c, const std::string& v) {
    c.env.page.SendKeyEvent(SplitField(v, "|", 0), SplitField(v, "|", 1), SplitField(v, "|", 2), IntegerField(v, 3),
                            IntegerField(v, 4));
}

// "***" becomes "#" before expansion, so "<***name>" turns into the tag "<#name>" and is replaced
// by that token's value.
void InsertText(Call& c, const std::string& v) {
    c.env.page.SendInsertText(ExpandTokens(c.env.tokens, ReplaceAll(v, "***", "#")));
}

// Only logs the whole value and its first three fields; nothing is run.
void TimerScriptLine(Call&, const std::string& v) {
    LogLine("ExecuteNative - ExecTimerScriptFile1=" + v + " " + SplitField(v, "|", 0) + "|" + SplitField(v, "|", 1) +
            "|" + SplitField(v, "|", 2));
}

void PumpOnce(Call& c, const std::string&) { c.env.host.processMessages(); }
// The two fields are parsed and then dropped, so a value whose first two fields are not ints fails
// the command.
void ReadTwoIntegers(Call&, const std::string& v) {
    IntegerField(v, 0);
    IntegerField(v, 1);
}
// The keys go Shift down, U down (with 20 as its third member), U up, Shift up, so Shift is held
// for the whole U press.
void ShiftU(Call& c, const std::string&) {
    c.env.desktop.sendKeys({{DesktopKey::Shift, true},
                            {DesktopKey::U, true, 20},
                            {DesktopKey::U, false},
                            {DesktopKey::Shift, false}});
}
// Key down with 100 as its third member, then key up.
void Tap(Call& c, DesktopKey key) { c.env.desktop.sendKeys({{key, true, 100}, {key, false}}); }

// HtmlBreak turns "<br>" into CR LF and SquareBreak turns "[br]" into CR LF, before the row logs
// or runs its value.
enum class Conversion { None, HtmlBreak, SquareBreak };
// WhenSet fires on any non-empty value; WhenOne fires only on exactly "1", so "true" or "01" does
// not fire.
enum class Fires { WhenSet, WhenOne };
// Own logs nothing here, leaving the logging to the run function; SetTokens does its own.
enum class LogForm { NameAndValue, NameOnly, Own };

// One table entry: the pair name it looks up, when it fires, how its value is converted, how it is
// logged, and the function that gets the converted value.
struct Row {
    const char* name;
    Fires fires;
    Conversion conversion;
    LogForm log;
    void (*run)(Call&, const std::string& value);
};

// Tested in this order; the first row that fires is the only one that runs.
const Row kRows[] = {
    {"LoadFromFile1", Fires::WhenSet, Conversion::None, LogForm::NameAndValue, [](Call&, const std::string&) {}},
    {"SaveLog1", Fires::WhenSet, Conversion::None, LogForm::NameAndValue,
     [](Call&, const std::string& v) { LogLine(v); }},
    {"execScript007", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, PumpOnce},
    {"execScript008", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, ReadTwoIntegers},
    {"execScript009", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, ShiftU},
    {"execScript011", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue,
     [](Call& c, const std::string&) { Tap(c, DesktopKey::KeypadDecimal); }},
    {"execScript012", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue,
     [](Call& c, const std::string&) { Tap(c, DesktopKey::BackSpace); }},
    {"execScript010", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue,
     [](Call& c, const std::string&) { c.env.host.bringToFront(); }},
    {"execScript006", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, PumpOnce},
    {"execScript005", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, ReadTwoIntegers},
    {"CDP_InsertText", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, InsertText},
    {"CDP_MouseClick", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue,
     [](Call& c, const std::string& v) { c.env.page.SendMouseClick(IntegerField(v, 0), IntegerField(v, 1)); }},
    {"CDP_KeyEvent", Fires::WhenSet, Conversion::HtmlBreak, LogForm::NameAndValue, KeyEvent},
    {"Browser2Close", Fires::WhenSet, Conversion::None, LogForm::NameOnly, [](Call&, const std::string&) {}},
    {"Clipboard1SetText", Fires::WhenSet, Conversion::SquareBreak, LogForm::NameAndValue,
     [](Call& c, const std::string& v) { c.env.host.setClipboardText(v); }},
    {"execScript", Fires::WhenSet, Conversion::None, LogForm::NameAndValue, RunInclude},
    {"ExecTimerScriptFile1", Fires::WhenSet, Conversion::None, LogForm::NameAndValue, TimerScriptLine},
    {"SetToken", Fires::WhenOne, Conversion::None, LogForm::Own, SetTokens},
    {"execSQLFile", Fires::WhenSet, Conversion::None, LogForm::NameAndValue, RunSqlFile},
};

std::string Convert(std::string value, Conversion conversion) {
    switch (conversion) {
        case Conversion::HtmlBreak: return ReplaceAll(std::move(value), "<br>", "\r\n");
        case Conversion::SquareBreak: return ReplaceAll(std::move(value), "[br]", "\r\n");
        case Conversion::None: break;
    }
    return value;
}

// Runs the first row that fires; false when none did.
bool Dispatch(Call& c) {
    // Row order decides between commands: if a text sets both execScript007 and CDP_InsertText,
    // only execScript007 runs.
    for (const Row& row : kRows) {
        std::string value = PairValue(c.pairs, row.name);
        // For a WhenSet row, an empty value such as "x=" counts as unset and the next row is
        // tried.
        if (row.fires == Fires::WhenOne ? value != "1" : value.empty()) continue;
        value = Convert(std::move(value), row.conversion);
        // The value is logged after conversion, so the log shows the CR LF breaks rather than
        // "<br>".
        if (row.log == LogForm::NameAndValue) LogLine(std::string("ExecuteNative - ") + row.name + "=" + value);
        if (row.log == LogForm::NameOnly) LogLine(std::string("ExecuteNative - ") + row.name + "=");
        row.run(c, value);
        return true;
    }
    return false;
}

// The timestamp is taken once, so Memo1 and the log carry the same stamp for this text.
void ShowFallThrough(Call& c) {
    if (PairValue(c.pairs, "cmd") == "execSQL") LogLine("ExecuteNative - cmd=execSQL: no SQL script was given");
    const std::string stamp = LogTimestamp();
    c.env.host.setMemoText(stamp + "\r\n" + c.text);
    LogLine(stamp + " " + c.text);
}

}  // namespace

// The search is case-sensitive and matches anywhere, even inside a value.
bool HasNativeMarker(const std::string& commandText) {
    for (const char* marker : kMarkers)
        if (commandText.find(marker) != std::string::npos) return true;
    return false;
}

void ExecuteNative(NativeEnv& env, const std::string& commandText) {
    try {
        // START and the raw text are logged before the marker test, so texts that are not commands
        // are logged too.
        LogLine("ExecuteNative - START");
        LogLine(commandText);
        if (!HasNativeMarker(commandText)) return;
        Call call{env, commandText, BuildPairList(commandText)};
        if (!Dispatch(call)) ShowFallThrough(call);
    } catch (...) {
        try {
            env.host.setMemoText("err\r\n\r\n");
        } catch (...) {
        }
    }
}

}  // namespace gs
