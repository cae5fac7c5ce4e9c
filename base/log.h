#pragma once
// The program's one trace of its work: the status bar, the day's log file and data file,
// and one file per chat answer. No writer fails towards its caller except WriteChatLog.

#include <string>

namespace gs {

class Host;

// Status bar always; the day's log file when SaveLog is on. Any thread; whole lines under one lock.
void LogLine(const std::string& text);
// LogLine, and the text on standard error too: for failures a person must see even when the log
// file is off or cannot be written (a full disk, a start-up that went wrong). Any thread.
void LogError(const std::string& text);
// Raw text to the end of the day's data file. Main thread. A write that fails is reported with
// LogError as "AppendDataText - Error " + the system's message, which is also returned;
// success returns "".
std::string AppendDataText(const std::string& text);
// ChatLogDir + name + "_" + yyyymmddhhnnsszzz + ".txt" holding text and CR LF. Throws on failure.
void WriteChatLog(const std::string& name, const std::string& text);

// Set-up, called by start-up.
void SetLogHost(Host* host);  // status bar target; nullptr detaches
void SetSaveLog(bool on);
void SetChatLogDir(const std::string& dir);
// Opens (creating when missing) LogDir + date + ".txt" and LogDir + date + "_data.txt". Throws on failure.
void OpenDayFiles(const std::string& logDir, const std::string& date);
// Closes the files and forgets the settings (tests).
void ResetLog();

// "yyyy/mm/dd hh:nn:ss:zzz" of the current local time.
std::string LogTimestamp();
// "yyyymmdd" of the current local date.
std::string DayStamp();

}  // namespace gs
