// The page bridge against Debian's real headless Chromium, set up by the program's own session
// start: window.external in every new document, calls answered across navigations, the CDP
// forward, and the load-end seeding of window.__GV from the token store. One browser serves the
// whole binary.
#include "app/form.h"
#include "base/log.h"
#include "app/system_platform.h"
#include "browser/reader_thread.h"
#include "cdp/session.h"
#include "base/json_text.h"
#include "cdp/session_init.h"
#include "native/token_store.h"
#include "tests/support/free_port.h"
#include "tests/support/live_session.h"
#include "tests/support/loop_host.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace gs {
namespace {

class BridgeLive : public test::LiveSessionSuite<BridgeLive> {
protected:
    std::string Eval(const std::string& expression) { return form().session.EvaluateInPage(form().session.StrGSession1, expression, true); }

    // Serves body at path, navigates there and returns once the program has handled the load.
    void Load(const std::string& path, const std::string& body) {
        session->pages.set(path, {"text/html; charset=utf-8", body});
        ASSERT_TRUE(session->load(path, 30000)) << "no load of " << path;
    }

    // Starts the promise that the expression gives and pumps until it settles: "resolved:" or
    // "rejected:" followed by the value (a text as it is, anything else as JSON).
    std::string Settle(const std::string& promise) {
        Eval("(() => { window.__settled = undefined;"
             " const show = v => typeof v === 'string' ? v : JSON.stringify(v);"
             " Promise.resolve().then(() => " + promise + ")"
             ".then(v => { window.__settled = 'resolved:' + show(v); },"
             " e => { window.__settled = 'rejected:' + show(e); }); return 0; })()");
        for (int i = 0; i < 300; ++i) {
            host().runUntil([] { return false; }, 50);  // the bridge call is handled between evaluations
            const std::string settled = Eval("window.__settled === undefined ? '' : window.__settled");
            if (!settled.empty()) return settled;
        }
        return "<never settled>";
    }

};

TEST_F(BridgeLive, EveryNewDocumentHasTheBridgeBeforeItsOwnScriptsRun) {
    const std::string probe =
        "<script>window.__early = [typeof window.external.SetGlobalVar, typeof window.excmd.stepFail,"
        " typeof window.__external_resolve, typeof window.__GV].join();</script>";
    session->pages.set("/child.html", {"text/html", probe});
    for (const char* path : {"/first.html", "/second.html"}) {
        SCOPED_TRACE(path);
        Load(path, "<html><head>" + probe + "</head><body><iframe src=\"/child.html\"></iframe></body></html>");
        EXPECT_EQ(Eval("window.__early + '|' + document.querySelector('iframe').contentWindow.__early"),
                  "function,function,function,object|function,function,function,object");
    }
}

TEST_F(BridgeLive, MembersAndArgumentConversionsAreThoseThePageIsPromised) {
    Load("/conv.html", "<p>conversions</p>");
    // The binding is swapped for a recorder, so nothing reaches the program.
    const std::string result = Eval(R"JS((() => {
        const sent = [], real = window.nativeHost, e = window.external;
        window.nativeHost = m => {
            const o = JSON.parse(m);
            if (!/^[0-9a-z]+$/.test(o.id)) sent.push('bad id ' + o.id);
            sent.push(Object.keys(o).join() + ' ' + o.method + ' ' + JSON.stringify(o.params));
        };
        try {
            e.SetGlobalVar('zero', 0); e.SetGlobalVar('no', false); e.SetGlobalVar(undefined, null);
            e.GetGlobalVar(5); e.SaveToPDF(0); e.RunProgram('prog', null); e.DownloadFile('u', false);
            e.CDP('A.b'); e.CDP('A.b', {x: [1]}, 'S'); e.Quit(); window.excmd.stepDone(); window.excmd.stepFail();
            const cached = [__GV.zero, __GV.no, __GV.undefined, e.GetGlobalVarSync('zero'), e.GetGlobalVarSync('none')];
            return sent.concat(JSON.stringify(cached), Object.keys(e).join()).join('\n');
        } finally { window.nativeHost = real; }
    })())JS");
    EXPECT_EQ(result,
              "id,method,params SetGlobalVar {\"key\":\"zero\",\"value\":\"0\"}\n"
              "id,method,params SetGlobalVar {\"key\":\"no\",\"value\":\"false\"}\n"
              "id,method,params SetGlobalVar {\"key\":\"undefined\",\"value\":\"\"}\n"
              "id,method,params GetGlobalVar {\"key\":\"5\"}\n"
              "id,method,params SaveToPDF {\"path\":\"\"}\n"
              "id,method,params RunProgram {\"exe\":\"prog\",\"args\":\"\"}\n"
              "id,method,params DownloadFile {\"url\":\"u\",\"path\":\"\"}\n"
              "id,method,params CDP {\"cdpMethod\":\"A.b\",\"cdpParams\":{},\"sessionId\":\"\"}\n"
              "id,method,params CDP {\"cdpMethod\":\"A.b\",\"cdpParams\":{\"x\":[1]},\"sessionId\":\"S\"}\n"
              "id,method,params Quit {}\n"
              "id,method,params StepDone {}\n"
              "id,method,params StepFail {\"error\":\"\"}\n"
              "[\"0\",\"false\",\"\",\"0\",\"\"]\n"
              "SetGlobalVar,GetGlobalVar,GetGlobalVarSync,ExecuteNative,execScript,SaveToPDF,SaveToPNG,RunProgram,"
              "DownloadFile,Quit,ShowDevTools,GetPDFText,SavePDFText,OpenPDF,OpenPDF2,PDFtoText,CDP,GetLocation");
}

TEST_F(BridgeLive, AGlobalVariableSetByOnePageIsReadByTheNext) {
    // Called while the document is parsed, before the program installs the bridge a second time.
    Load("/set.html", "<script>window.__set = window.external.SetGlobalVar('shared', '値 \"A\"');</script>");
    EXPECT_EQ(Settle("window.__set"), "resolved:true");
    Load("/get.html", "<p>reader</p>");
    EXPECT_EQ(Settle("window.external.GetGlobalVar('shared')"), "resolved:値 \"A\"");
    EXPECT_EQ(Settle("window.external.GetGlobalVar('Shared')"), "resolved:");
    EXPECT_EQ(Eval("window.external.GetGlobalVarSync('shared')"), "");  // the page cache is per document
}

TEST_F(BridgeLive, FailuresRejectThePagesPromise) {
    Load("/fail.html", "<p>failures</p>");
    // The request leaves with another method name: the program does not know it.
    EXPECT_EQ(Settle("(() => { const real = window.nativeHost;"
                     " window.nativeHost = m => real(m.replace('\"GetGlobalVar\"', '\"NoSuchMethod\"'));"
                     " try { return window.external.GetGlobalVar('k'); } finally { window.nativeHost = real; } })()"),
              "rejected:unknown method");
    EXPECT_TRUE(host().statusContains("OnBindingCalled method = [NoSuchMethod]"));

    const std::string noBinding =
        Settle("(() => { const real = window.nativeHost; window.nativeHost = undefined;"
               " try { return window.external.SaveToPNG('p.png'); } finally { window.nativeHost = real; } })()");
    EXPECT_EQ(noBinding.rfind(R"(rejected:{"error":"nativeHost not available","method":"SaveToPNG","id":")", 0), 0u)
        << noBinding;
    EXPECT_TRUE(host().runUntil(
        [&] {
            for (const std::string& line : host().memo())
                if (line.find(R"(NATIVE:{\"id\":)") != std::string::npos) return true;
            return false;
        },
        5000));
}

TEST_F(BridgeLive, CdpCallsReachTheBrowserAndTheirResponsesComeBackWhole) {
    Load("/cdp.html", "<p>cdp</p>");
    const std::string version = Settle("window.external.CDP('Browser.getVersion')"
                                       ".then(r => typeof r.id + '|' + r.result.product)");
    EXPECT_EQ(version.rfind("resolved:number|", 0), 0u) << version;
    EXPECT_NE(version.find("Chrome/"), std::string::npos) << version;

    EXPECT_EQ(Settle("window.external.CDP('Runtime.evaluate', {expression: '6*7'}, " + JsonQuote(form().session.StrGSession1) +
                     ").then(r => r.result.result.value)"),
              "resolved:42");
    // The browser's error answers resolve too: the page reads them from the response.
    for (const auto& [call, part] : {std::pair{"'No.suchMethod'", "No.suchMethod"}, {"'Page.navigate', 'text'", "params"}}) {
        const std::string error = Settle(std::string("window.external.CDP(") + call + ").then(r => r.error.message)");
        EXPECT_EQ(error.rfind("resolved:", 0), 0u) << error;
        EXPECT_NE(error.find(part), std::string::npos) << error;
    }
}

TEST_F(BridgeLive, TokensAreSeededIntoTheCacheOfEveryLoadedPage) {
    SetTokenValue(form().tokens.get(), "tok_x", "種 'q' \"d\" \\ end");
    Load("/seed.html", "<p>seeded</p>");
    EXPECT_EQ(Eval("window.external.GetGlobalVarSync('tok_x')"), "種 'q' \"d\" \\ end");
    EXPECT_EQ(Eval("window.external.GetGlobalVarSync('shared')"), "");  // program variables are not seeded
}

}  // namespace
}  // namespace gs
