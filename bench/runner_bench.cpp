// The runner's own share of a navigation step: from the page's load event to the next
// Page.navigate, with a browser that answers every evaluation at once (so what is timed is our
// dispatch, parsing, table building and data append), and the memory of a long run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/form.h"
#include "base/log.h"
#include "cdp/session.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Rows are appended until the page reaches 1 MiB. This constant, not the exact page size, feeds
// the throughput counter.
constexpr std::size_t kPageBytes = 1024 * 1024;
const char* const kLoadEvent = R"({"method":"Page.loadEventFired","params":{"timestamp":12345.6}})";

std::string MakePage() {
    std::string p = "<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>一覧</title>"
                    "<style>td{padding:2px}</style><script>var a = '<td>' + 1;</script></head><body>\n"
                    "<table class=\"list\">\n";
    for (std::size_t n = 1; p.size() < kPageBytes; ++n) {
        const std::string id = std::to_string(n);
        p += "  <tr class=\"row\" data-id=\"" + id + "\">\n    <td>" + id + "</td>\n    <td><a href=\"/item/" + id +
             "?a=1&amp;b=2\">商品名 サンプル&nbsp;" + id + "</a></td>\n    <td>&yen;1,280 (税込)</td>\n"
             "    <td>\n      説明文です。&quot;限定&quot; &amp; 送料無料\n    </td>\n  </tr>\n";
    }
    return p + "</table>\n</body></html>";
}

// A program folder, a Form on the fake window, and a browser that answers at once.
struct Rig {
    gs::test::FakeHost host;
    gs::test::FakePlatform platform;
    std::string dir;
    std::unique_ptr<gs::Form> form;
    // Not owning: the session owns the FakeSocket after adopt(), and this pointer stays valid only
    // as long as form does.
    gs::test::FakeSocket* sock = nullptr;
    std::string htmlReplyTail;  // everything of the HTML reply after its id

    // Creates a fresh temporary program folder and a Form. It hands the form a fake socket as an
    // already-ready session with session id "S" and loads a single Url step. Every request the
    // form sends is passed to Answer.
    Rig() {
        char tmpl[] = "/tmp/gs_runner_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        // The cycles therefore run with SaveLog enabled in the program's config.
        std::ofstream(dir + "/config.ini") << "[Browser]\r\nSaveLog=1\r\n";
        gs::ResetLog();
        gs::SetLogHost(&host);
        form = std::make_unique<gs::Form>(host, platform, dir);
        host.onMessage = [this](int m, int w, std::string t) { form->HandleMessage(m, w, std::move(t)); };
        host.onTimer = [this](gs::TimerId id) { form->HandleTimer(id); };
        form->Construct();
        auto socket = std::make_unique<gs::test::FakeSocket>();
        sock = socket.get();
        form->session.adopt(std::move(socket), "ws://bench");
        form->session.StrGSession1 = "S";
        form->session.markReady();
        form->runner.runner.steps = {{gs::StepKind::Url, "http://127.0.0.1/next", 0}};
        // The page is JSON-encoded once here. Each outerHTML reply reuses the same escaped text,
        // and only the id differs.
        const nlohmann::json value = MakePage();
        htmlReplyTail = R"(,"result":{"result":{"type":"string","value":)" + value.dump() + "}}}";
        sock->onSend = [this](const std::string& text) { Answer(text); };
    }
    // Destroys the form while the log host is still set, then detaches and resets logging, and
    // deletes the folder last.
    ~Rig() {
        form.reset();
        gs::SetLogHost(nullptr);
        gs::ResetLog();
        std::filesystem::remove_all(dir);
    }
    // Only Runtime.evaluate requests are answered. The id is the text between '"id":' and the next
    // comma: for '{"id":42,"sessionId"…' it is "42". An outerHTML evaluation gets the page and any
    // other evaluation gets "". Replies are posted as window messages, not returned inline.
    void Answer(const std::string& request) {
        if (request.find("\"Runtime.evaluate\"") == std::string::npos) return;
        const std::size_t at = request.find("\"id\":") + 5;
        const std::string id = request.substr(at, request.find(',', at) - at);
        if (request.find("outerHTML") != std::string::npos)
            host.postMessage(gs::WM_CDPMSG, 0, "{\"id\":" + id + htmlReplyTail);
        else
            host.postMessage(gs::WM_CDPMSG, 0, "{\"id\":" + id + R"(,"result":{"result":{"type":"string","value":""}}})");
    }
    // One load event of a waiting navigation, through to the next navigation.
    bool Cycle() {
        // Rewinding position to -1 and setting stepBusy gives each cycle the same starting state.
        // One load event is then posted and all messages are drained, including the replies Answer
        // posts along the way.
        form->runner.runner.position = -1;
        form->runner.stepBusy = true;
        sock->sent.clear();
        host.postMessage(gs::WM_CDPMSG, 0, kLoadEvent);
        host.processMessages();
        // A cycle counts as good only when the last request sent was Page.navigate.
        return !sock->sent.empty() && sock->sent.back().find("Page.navigate") != std::string::npos;
    }
};

// The second field of statm is resident pages, converted to kB with the page size: 3000 pages with
// 4 KiB pages give 12000 kB. The result is 0 when the file can't be read or parsed.
long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_LoadEventToNextNavigate_1MB(benchmark::State& state) {
    // One rig serves all iterations, so its construction and the page encoding fall outside the
    // timing.
    Rig rig;
    for (auto _ : state)
        if (!rig.Cycle()) state.SkipWithError("no Page.navigate after the load event");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_LoadEventToNextNavigate_1MB)->Unit(benchmark::kMillisecond);

void BM_ResidentOver500Pages(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh rig per run. Sampling at page 50 and page 500 shows how much resident memory
        // grows across the later 450 cycles.
        Rig rig;
        long at50 = 0, at500 = 0;
        for (int page = 1; page <= 500; ++page) {
            if (!rig.Cycle()) state.SkipWithError("no Page.navigate after the load event");
            if (page == 50) at50 = ResidentKb();
            if (page == 500) at500 = ResidentKb();
        }
        state.counters["rss_kb_at_50"] = static_cast<double>(at50);
        state.counters["rss_kb_at_500"] = static_cast<double>(at500);
        std::printf("resident set: %ld kB after 50 pages, %ld kB after 500 pages\n", at50, at500);
    }
}
BENCHMARK(BM_ResidentOver500Pages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
