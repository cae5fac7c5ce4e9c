#pragma once
// SaveToPDF and SaveToPNG: the browser prints or captures the page, and the reply, which comes
// later through the session, is written to the requested file. At most one PDF and one PNG are
// pending; a new request replaces the pending one, whose reply is then ignored.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace gs {

class CdpSession;
struct Folders;

class PageCaptures {
public:
    PageCaptures(CdpSession& session, const Folders& folders) : session_(session), folders_(folders) {}
    ~PageCaptures();
    PageCaptures(const PageCaptures&) = delete;
    PageCaptures& operator=(const PageCaptures&) = delete;

    // Never throw: a path whose folder cannot be created or a failed send is logged.
    void SaveToPDF(const std::string& path);
    void SaveToPNG(const std::string& path);

    // The pending PNG request's id, 0 when none (g_pngRequestId).
    int pendingPngId() const { return png_.id; }

private:
    struct Pending {
        const char* name;        // what failure lines call the operation
        const char* savedText;   // "PDF saved: "
        const char* failedText;  // "printBackground save failed: "
        int id = 0;
        std::string path = {};
    };
    void request(Pending& pending, const std::string& given, const char* defaultName, const char* extension,
                 const char* method, const nlohmann::json& params);
    void onReply(Pending& pending, int id, const nlohmann::json& reply);

    CdpSession& session_;
    const Folders& folders_;
    Pending pdf_{"SaveToPDF", "PDF saved: ", "printBackground save failed: "};
    Pending png_{"SaveToPNG", "PNG saved: ", "captureScreenshot save failed: "};
};

}  // namespace gs
