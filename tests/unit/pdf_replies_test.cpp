// What the PDF commands make of the browser's answers: which target is the viewer, what a
// Runtime.evaluate response becomes, the text file, and the file URL of a local path.
#include "pdf/file_url.h"
#include "pdf/pdf_replies.h"

#include "base/text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using nlohmann::json;

// The viewer's index page, built from the origin every hit must begin with.
const std::string kViewer = std::string(kPdfViewerOrigin) + "index.html";

TEST(PdfViewerTargetList, OnlyAFrameWhoseUrlBeginsWithTheViewerOriginIsAHit) {
    // The number 7 is skipped as a non-object. A page with the viewer URL is not a hit, and
    // neither is a URL that only contains the origin or a plain file URL. The type match is
    // case-sensitive, so IFRAME misses, which leaves V1 as the first hit.
    const json infos = json::parse(R"([
        7,
        {"type":"page","url":")" + kViewer + R"(","targetId":"TAB"},
        {"type":"iframe","url":"https://x.test/?u=)" + kViewer + R"(","targetId":"LATER"},
        {"type":"iframe","url":"file:///tmp/a.pdf","targetId":"PLUGIN"},
        {"type":"IFRAME","url":")" + kViewer + R"(","targetId":"CASE"},
        {"type":"iframe","url":")" + kViewer + R"(","targetId":"V1"},
        {"type":"iframe","url":")" + kViewer + R"(","targetId":"V2"}
    ])");
    auto hit = FirstPdfViewerTarget(infos);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->targetId, "V1");
    EXPECT_EQ(hit->url, kViewer);
    EXPECT_EQ(FirstPdfViewerTarget(infos, "V1")->targetId, "V2");
    // Entries that lack either the type or the URL never match, and an object instead of an array
    // gives no hit.
    EXPECT_FALSE(FirstPdfViewerTarget(json::parse(R"([{"type":"iframe"},{"url":")" + kViewer + R"("}])")));
    EXPECT_FALSE(FirstPdfViewerTarget(json::object()));
}

TEST(PdfTextReply, EachMalformedResponseHasItsOwnError) {
    // The error follows how far parsing got. Text that is not an object is invalid json, and a
    // reply without result, whether a timeout or an error, is cdp result missing. A non-object
    // result.result is eval result missing, and a value without type object, or type object
    // without a value, is eval value missing.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "invalid cdp json"},
        {"[1]", "invalid cdp json"},
        {R"({"error":"timeout"})", "cdp result missing"},
        {R"({"id":5,"error":{"code":-32000,"message":"No session"}})", "cdp result missing"},
        {R"({"id":5,"result":{}})", "eval result missing"},
        {R"({"id":5,"result":{"result":"x"}})", "eval result missing"},
        {R"({"id":5,"result":{"result":{"type":"string","value":"x"}}})", "eval value missing"},
        {R"({"id":5,"result":{"result":{"value":{"ok":true}}}})", "eval value missing"},
        {R"({"id":5,"result":{"result":{"type":"object"}}})", "eval value missing"},
    };
    for (const auto& [response, error] : cases)
        EXPECT_EQ(PdfTextReply(response), std::string(R"({"ok":false,"error":")") + error + "\"}") << response;
}

TEST(PdfTextReply, TheScriptsObjectComesBackWithItsMembersInTheirOrder) {
    const std::string value =
        R"({"ok":true,"textLen":5,"text":"日本\n\"x","replyType":"getSelectedTextReply","messageId":"getSelectedText_3"})";
    // The value comes back as its own text: members keep their order and non-ASCII text is not
    // escaped.
    EXPECT_EQ(PdfTextReply(R"({"id":9,"result":{"result":{"type":"object","value":)" + value + "}}}"), value);
    const std::string failed = R"({"ok":false,"error":"pdf-viewer not found"})";
    // A failure object from the script passes through unchanged.
    EXPECT_EQ(PdfTextReply(R"({"id":9,"result":{"result":{"type":"object","value":)" + failed + "}}}"), failed);
}

TEST(PdfTextFile, EveryLineEndsWithCrLf) {
    // A lone LF or a lone CR becomes CRLF, and an existing CRLF is not doubled. A last line gets
    // CRLF too, so "a\rb\n\nc" becomes four lines. Leading bytes are kept, and empty text stays
    // empty.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"\xEF\xBB\xBF" "日本語", "\xEF\xBB\xBF" "日本語\r\n"},
        {"", ""},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(PdfTextFileBytes(text), bytes) << text;
}

class SavePdfTextReplyTest : public ::testing::Test {
protected:
    test::TempDir tmp_;
    const std::string dir_ = tmp_.path();
};

TEST_F(SavePdfTextReplyTest, WritesTheTextAndReplacesAnExistingFileWholly) {
    const std::string path = dir_ + "/out.txt";
    // The older text is longer than the new one, so any leftover tail would show in the bytes read
    // back.
    WriteFileAtomic(path, "an older and much longer text that must not survive\r\n");
    const std::string reply = SavePdfTextReply(R"({"ok":true,"textLen":3,"text":"a\nb"})", path);
    EXPECT_EQ(reply, R"({"ok":true,"path":")" + path + R"(","textLen":3})");
    EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\n");
    // Exactly one entry remains in the folder, so no temporary file from the write is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "a temporary file was left";
}

TEST_F(SavePdfTextReplyTest, FailuresNameThePathAndWriteNothing) {
    const std::string path = dir_ + "/out.txt";
    // A reply with ok false, or with no text fields at all, is reported as a failure naming the
    // path. Text that is not JSON gives an error without a path.
    EXPECT_EQ(SavePdfTextReply(R"({"ok":false,"textLen":0,"text":""})", path),
              R"({"ok":false,"error":"GetPDFText failed","path":")" + path + "\"}");
    EXPECT_EQ(SavePdfTextReply(R"({"ok":false,"error":"attach failed"})", path),
              R"({"ok":false,"error":"GetPDFText failed","path":")" + path + "\"}");
    EXPECT_EQ(SavePdfTextReply("<html>", path), R"({"ok":false,"error":"invalid GetPDFText json"})");
    EXPECT_FALSE(std::filesystem::exists(path));

    // Writing into a missing folder fails with the system's error text, ok false and the path.
    const std::string missing = dir_ + "/no/such/folder/out.txt";
    const json unwritable = json::parse(SavePdfTextReply(R"({"ok":true,"textLen":1,"text":"a"})", missing));
    EXPECT_EQ(unwritable["ok"], false);
    EXPECT_EQ(unwritable["path"], missing);
    EXPECT_NE(unwritable["error"].get<std::string>().find("No such file or directory"), std::string::npos);
}

TEST_F(SavePdfTextReplyTest, OkIsReadAsTextAndAMissingLengthIsZero) {
    const std::string path = dir_ + "/out.txt";
    // The ok value is read as text, so the string True counts as success. A missing textLen
    // becomes 0.
    EXPECT_EQ(SavePdfTextReply(R"({"ok":"True","text":"x"})", path),
              R"({"ok":true,"path":")" + path + R"(","textLen":0})");
    EXPECT_EQ(ReadFileBytes(path), "x\r\n");
    // A textLen given as a string is not copied into the answer, so the answer's JSON stays valid.
    EXPECT_EQ(SavePdfTextReply(R"({"ok":true,"textLen":"1}","text":"y"})", path),
              R"({"ok":true,"path":")" + path + R"(","textLen":0})")
        << "a textLen that would break the answer's JSON";
}

TEST(PathToFileUrl, AbsolutePathsAreEncodedWhereAFileUrlNeedsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a.pdf", "file:///tmp/a.pdf"},
        {"/tmp/a b/#1?.pdf", "file:///tmp/a%20b/%231%3F.pdf"},
        {"/tmp/100%.pdf", "file:///tmp/100%25.pdf"},
        {"/tmp/日本.pdf", "file:///tmp/%E6%97%A5%E6%9C%AC.pdf"},
        {"/tmp/back\\slash|<\"`{}>.pdf", "file:///tmp/back%5Cslash%7C%3C%22%60%7B%7D%3E.pdf"},
        {"/tmp/keep-_.~!$&'()*+,;=:@[].pdf", "file:///tmp/keep-_.~!$&'()*+,;=:@[].pdf"},
        {"file:///already a url#x", "file:///already a url#x"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(PathToFileUrl(path), url) << path;
}

TEST(PathToFileUrl, ARelativePathIsTakenFromTheCurrentFolder) {
    const test::TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string url = PathToFileUrl("docs/a.pdf");
    // The folder is restored right after the call, before the checks run and before the temporary
    // directory is removed at scope end.
    std::filesystem::current_path(before);
    EXPECT_EQ(url, "file://" + dir.path() + "/docs/a.pdf");
}

}  // namespace
}  // namespace gs
