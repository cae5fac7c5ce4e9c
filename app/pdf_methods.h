#pragma once

namespace gs {

class BindingDispatcher;
struct RunContext;

// The bridge methods GetPDFText, SavePDFText, OpenPDF, OpenPDF2 and PDFtoText. Each answers the
// command's JSON object as it is, also when it reports "ok":false.
void AddPdfMethods(BindingDispatcher& bridge, RunContext& context);

}  // namespace gs
