#pragma once
// Command files: plain UTF-8 lines of addresses, pauses, include scripts and script lines.

#include "runner/step.h"

#include <string>
#include <string_view>
#include <vector>

namespace gs {

// Appends the steps of one line: none for a blank or "#" line; otherwise its step, followed by
// an automatic pause of defaultSleep ms when it is not itself a pause and defaultSleep > 0.
void ParseCmdLine(std::string_view line, int defaultSleep, std::vector<Step>& out);
// The steps of a whole command file's text (byte-order mark and CR LF, LF or CR line ends).
std::vector<Step> ParseCmdText(std::string_view content, int defaultSleep);

// Replaces the list with the file's steps and rewinds it to -1. A missing or unreadable file
// is logged as "LoadCmdFile - Error " + message, leaves the list empty and the position as it
// was. Never throws.
void LoadCmdFile(StepList& list, int defaultSleep, const std::string& path);

// The file's lines, each followed by CR LF; the empty text when it cannot be read. Never throws.
std::string ReadUtf8TextFile(const std::string& path);

}  // namespace gs
