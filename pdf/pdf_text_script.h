#pragma once
// The script evaluated inside the PDF viewer's frame: it selects all text through the viewer's own
// controller and reads the selection back. Its promise resolves to
// {ok, textLen, text, replyType, messageId}, or {ok:false, error} when it gives up early.

#include <string>

namespace gs {

const std::string& PdfTextScript();

}  // namespace gs
