#pragma once
// What the HTTP command endpoint needs from the main window. Every call comes on the main
// thread: the server's connection threads hand their work over and wait, so the window never
// sees two requests at once and needs no lock of its own.

#include <string>

namespace gs {

class StatusBoard;

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // The program folder, ending in "/". Command file names are taken relative to it.
    virtual std::string appDir() const = 0;

    // Loads fullPath (the real path of a readable file inside appDir) as the step list (LoadCmdFile), clears the runner's busy flag, stops
    // WaitTimer when it runs and posts WM_APP_ADVANCE, so that the runner starts the new file.
    virtual void startCommandFile(const std::string& fullPath) = 0;

    // A JSON object describing the session and the runner, relayed as the body of /status.
    virtual std::string statusJson() = 0;

    // When there is one, /status is answered from it on the connection thread, without waiting
    // for the main thread. Any thread.
    virtual const StatusBoard* statusBoard() const { return nullptr; }
};

}  // namespace gs
