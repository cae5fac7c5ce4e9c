/*
 * Registers the five PDF bridge methods. Each lambda captures a pointer to the context and passes
 * it, along with the call's parameters and session id, to the PDF functions, so the context must
 * outlive the bridge.
 */
#include "app/pdf_methods.h"

#include "bridge/binding_dispatcher.h"
#include "pdf/open_pdf.h"
#include "pdf/pdf_text.h"

namespace gs {

void AddPdfMethods(BindingDispatcher& bridge, RunContext& context) {
    RunContext* ctx = &context;
    // Uses no call parameters.
    bridge.addMethod("GetPDFText", [ctx](const BridgeCall&) { return GetPDFText(*ctx); });
    bridge.addMethod("SavePDFText", [ctx](const BridgeCall& c) { return SavePDFText(*ctx, c.param("path")); });
    bridge.addMethod("OpenPDF", [ctx](const BridgeCall& c) { return OpenPDF(*ctx, c.param("path"), c.sessionId); });
    bridge.addMethod("OpenPDF2", [ctx](const BridgeCall& c) {
        return OpenPDF2(*ctx, c.param("path1"), c.param("path2"), c.sessionId);
    });
    bridge.addMethod("PDFtoText", [ctx](const BridgeCall& c) {
        return PDFtoText(*ctx, c.param("path1"), c.param("path2"), c.sessionId);
    });
}

}  // namespace gs
