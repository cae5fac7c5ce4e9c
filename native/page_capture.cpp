/*
 * Sends Page.printToPDF or Page.captureScreenshot over the session and registers a reply handler
 * under a fresh id in the matching Pending slot. The handler decodes the base64 data and writes it
 * to the path stored in that slot. The slot's id ties each request to its reply: a new request
 * drops the old handler, a stale reply is ignored, and the destructor drops handlers still
 * pending, since they capture this.
 */
#include "native/page_capture.h"

#include "native/capture_path.h"

#include "base/folders.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/base64.h"
#include "cdp/session.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace gs {

namespace fs = std::filesystem;

PageCaptures::~PageCaptures() {
    for (const Pending* p : {&pdf_, &png_})
        if (p->id != 0) session_.dropResponseHandler(p->id);
}

void PageCaptures::SaveToPDF(const std::string& path) {
    request(pdf_, path, "output.pdf", ".pdf", "Page.printToPDF", {{"printBackground", true}});
}

void PageCaptures::SaveToPNG(const std::string& path) {
    request(png_, path, "output.png", ".png", "Page.captureScreenshot", {{"format", "png"}, {"fromSurface", true}});
}

void PageCaptures::request(Pending& pending, const std::string& given, const char* defaultName,
                           const char* extension, const char* method, const nlohmann::json& params) {
    try {
        // The path is resolved and its folder created before the old request is dropped, so a
        // failure here leaves any pending capture as it was.
        const std::string path = CaptureOutputPath(given, folders_.OutDir(), defaultName, extension);
        const fs::path folder = fs::path(path).parent_path();
        if (!folder.empty()) fs::create_directories(folder);
        if (pending.id != 0) session_.dropResponseHandler(pending.id);
        pending.path = path;
        pending.id = session_.NextSetupId();
        const int id = pending.id;
        // The handler keeps the id it was sent with; onReply compares that id with the slot, so
        // the reply to a replaced request does nothing.
        session_.onResponse(id, [this, &pending, id](const nlohmann::json& reply) { onReply(pending, id, reply); });
        session_.SendCdp(nlohmann::ordered_json{{"id", id},
                                                {"sessionId", session_.StrGSession1},
                                                {"method", method},
                                                {"params", params}}
                             .dump());
    } catch (const std::exception& e) {
        LogLine(std::string(pending.name) + " failed: " + e.what());
    }
}

void PageCaptures::onReply(Pending& pending, int id, const nlohmann::json& reply) {
    if (pending.id != id) return;  // a later request replaced this one
    // The slot is cleared before the write, so even a failing write leaves nothing pending.
    pending.id = 0;
    const std::string path = std::move(pending.path);
    pending.path.clear();
    try {
        const auto result = reply.find("result");
        // A reply whose result holds no string "data", such as an error reply, is logged with the
        // whole reply text.
        if (result == reply.end() || !result->is_object() || !result->contains("data") ||
            !(*result)["data"].is_string())
            throw std::runtime_error("no data in the reply " + reply.dump());
        WriteFileAtomic(path, DecodeBase64((*result)["data"].get_ref<const std::string&>()));
        LogLine(pending.savedText + path);
    } catch (const std::exception& e) {
        LogLine(pending.failedText + std::string(e.what()));
    }
}

}  // namespace gs
