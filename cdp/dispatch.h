#pragma once
// Sorting of every message the reader thread hands to the window: bridge calls, page loads and
// console output by plain substring tests, everything else parsed by ProcessCDPMessage.

#include <string>

namespace gs {

class Form;

// WM_CDPMSG: wparam 1 means the reader ended on a failure.
void HandleCdpWindowMessage(Form& form, int wparam, std::string text);
void ProcessCDPMessage(Form& form, const std::string& text);

}  // namespace gs
