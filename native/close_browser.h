#pragma once
// Ending the session: the page target closed, the reader stopped, the socket closed, the window told to close.

namespace gs {

class Form;

void CloseBrowserAndExit(Form& form);
// Browser.close when a page session was ever attached; true when it was sent.
bool SendBrowserClose();

}  // namespace gs
