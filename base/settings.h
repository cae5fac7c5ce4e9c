#pragma once
// Every setting of config.ini, with its default. Read once at start-up and kept for the run.
// The window's [Position] lives in WindowPlacement (app/form.h).

#include <string>

namespace gs {

struct Settings {
    // [Browser]
    std::string ChromeExe;      // default: the first Chromium-like browser on PATH
    std::string ProfileDir;     // empty means AppDir + "chrome_profile"
    int Port = 9222;            // remote-debugging port
    int Timeout = 0;            // page-load time-out of the step runner, ms; 0 = none
    int ShowBrowserWindow = 1;  // 0 starts the browser headless
    int ShowDevTools = 0;       // kept; nothing acts on it
    int DefaultSleep = 0;       // automatic pause after each step, ms
    int SaveLog = 0;            // non-zero writes the day's log file
    int Quit = 0;               // 1 closes browser and program after the last step
    std::string UserAgent;      // kept; written back empty when missing
    std::string LoadEndJS;      // include file run after every page load
    std::string ExtraArgs;      // further browser switches, split as a shell splits words
    int BrowserTop = 0, BrowserLeft = 0, BrowserHeight = 600, BrowserWidth = 800;  // kept
    // [HTTPServer]
    std::string Bindings = "127.0.0.1";
    int HttpPort = 8765;
    // [database]
    std::string HostName, Database, UserName, Password;
    // [ChatGPT]
    std::string apiKey, model;
    std::string Endpoint = "https://api.openai.com";
    std::string CAFile;
    int ChatTimeout = 300000;   // [ChatGPT] Timeout: ms until a request that got no answer gives up
};

}  // namespace gs
