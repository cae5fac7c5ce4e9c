#pragma once
// ShowDevTools: the browser's window to the front and F12 pressed in it.

#include <sys/types.h>

namespace gs {

class Desktop;

// browserPid 0 means no browser was launched. Logs every outcome; never throws.
void ShowDevTools(Desktop& desktop, pid_t browserPid);

}  // namespace gs
