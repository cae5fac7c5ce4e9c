#pragma once
// The one background receiver of the CDP socket. Once started it is the only caller of recv():
// every message goes to the main window as WM_CDPMSG (wparam 0 with the text), and a failed
// receive as WM_CDPMSG with wparam 1. A closed connection ends it quietly.

#include <atomic>
#include <thread>

namespace gs {

class Host;
class WsConnection;

class TCDPReaderThread {
public:
    // Starts running at once.
    TCDPReaderThread(WsConnection& socket, Host& window);
    // Asks the thread to end and waits for it; the socket must be shut down first if it is blocked.
    ~TCDPReaderThread();
    TCDPReaderThread(const TCDPReaderThread&) = delete;
    TCDPReaderThread& operator=(const TCDPReaderThread&) = delete;

    // Seen at the top of the loop: a receive in progress is not interrupted by it.
    void terminate() { terminated_ = true; }
    void waitFor();

private:
    void execute();

    WsConnection& socket_;
    Host& window_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace gs
