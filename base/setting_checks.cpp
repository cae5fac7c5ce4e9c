/*
 * Reads integer settings through IniFile, refusing ports outside 1-65535 and turning any failure
 * to read Browser/Quit into 0.
 */
#include "base/setting_checks.h"

#include "base/ini_file.h"

#include <stdexcept>

namespace gs {

int ReadPortSetting(const IniFile& ini, const char* section, const char* key, int def) {
    const long long port = ini.readInteger(section, key, def);
    if (port < 1 || port > 65535)
        throw std::runtime_error("config.ini: [" + std::string(section) + "] " + key + "=" + std::to_string(port) +
                                 " is outside 1-65535");
    // The range check above keeps the value within int.
    return static_cast<int>(port);
}

int ReadQuitSetting(const std::string& path) {
    try {
        return static_cast<int>(IniFile(path).readInteger("Browser", "Quit", 0));
    } catch (...) {
        return 0;
    }
}

}  // namespace gs
