#pragma once
// Settings whose values must be refused rather than taken as they come: a port outside 1-65535
// would otherwise wrap silently into some other port.

#include <string>

namespace gs {

class IniFile;

// The integer of section/key (def when missing or not a number). Throws std::runtime_error
// "config.ini: [section] key=N is outside 1-65535" for any other value.
int ReadPortSetting(const IniFile& ini, const char* section, const char* key, int def);

// Browser/Quit of the config.ini at path, for a start-up that failed before it read its settings;
// 0 when the file cannot be read.
int ReadQuitSetting(const std::string& path);

}  // namespace gs
