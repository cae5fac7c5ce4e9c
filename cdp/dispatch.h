#pragma once
// Sorting of every message the reader thread hands to the window: bridge calls, page loads and
// console output by plain substring tests, everything else parsed by ProcessCDPMessage.

#include <string>

namespace gs {

class Form;

// WM_CDPMSG: wparam 1 means the reader ended on a failure.
void HandleCdpWindowMessage(Form& form, int wparam, std::string text);
// Takes the text so that a response can be filed without copying it (snapshot replies are whole pages).
void ProcessCDPMessage(Form& form, std::string text);

}  // namespace gs
