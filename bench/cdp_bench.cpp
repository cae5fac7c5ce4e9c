// The CDP session against Debian's real headless Chromium: the round trip of a trivial evaluation
// through the pending-response table, and the intake of a 20 MB reply (reader thread, window
// message, one parse, the waiter) set against one plain JSON parse of the same text.
// Not part of the test run: build/bench/cdp_bench.
#include <benchmark/benchmark.h>

#include "base/host.h"
#include "browser/ws_client.h"
#include "cdp/session.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/loop_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using gs::CdpSession;
using gs::test::HeadlessChromium;
using gs::test::LoopHost;
using Clock = std::chrono::steady_clock;

// The loop below counts two bytes a character; quoted, the text comes to about 20 MB of reply.
constexpr std::size_t kBigReplyBytes = 24u << 20;

// One browser and one attached session for the whole binary: a browser start costs seconds.
struct Rig {
    HeadlessChromium browser;
    LoopHost host;
    CdpSession session{host};

    Rig() {
        host.onMessage = [this](int message, int wparam, std::string text) {
            if (message == gs::WM_CDPMSG) session.HandleCdpWindowMessage(wparam, std::move(text));
        };
        session.adopt(gs::WS_Connect(browser.wsUrl()), browser.wsUrl());
        session.startReader();
        const auto targets = call(R"("method":"Target.getTargets")");
        std::string targetId;
        for (const auto& info : targets["result"]["targetInfos"])
            if (info.value("type", "") == "page") targetId = info.value("targetId", "");
        if (targetId.empty()) throw std::runtime_error("no page target");
        const auto attached =
            call(R"("method":"Target.attachToTarget","params":{"targetId":")" + targetId + R"(","flatten":true})");
        session.StrGSession1 = attached["result"].value("sessionId", "");
        session.markReady();
    }

    nlohmann::json call(const std::string& tail) {
        const int id = session.NextCdpId();
        auto reply = session.AwaitCdpResponse("{\"id\":" + std::to_string(id) + "," + tail + "}", id, 15000);
        if (!reply) throw std::runtime_error("no reply to " + tail);
        return reply->parsed;
    }

    std::string evaluate(const std::string& expression) {
        return session.EvaluateInPage(session.StrGSession1, expression, true);
    }
};

Rig& SharedRig() {
    static Rig rig;
    return rig;
}

double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// Lets the next VmHWM reading show the peak of what follows only.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_EvaluateRoundTrip(benchmark::State& state) {
    Rig& rig = SharedRig();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(rig.evaluate("1"));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["median_us"] = Percentile(micros, 0.5);
    state.counters["p99_us"] = Percentile(micros, 0.99);
}
BENCHMARK(BM_EvaluateRoundTrip)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// A string of about 20 MB of JSON text once quoted: Japanese, quotes and backslashes, so that the
// reply carries escapes as real pages do.
const char* const kMakeBig =
    "(() => { const parts = []; let n = 0; let i = 0;"
    "  while (n < %BYTES%) { const s = '行' + i + ' \"データ\" \\\\ abc<td>' + (i * 7919 % 100003) + '</td>\\n';"
    "    parts.push(s); n += s.length * 2; i++; }"
    "  window.__big = parts.join(''); return window.__big.length; })()";

std::string MakeBigExpression() {
    std::string script = kMakeBig;
    script.replace(script.find("%BYTES%"), 7, std::to_string(kBigReplyBytes));
    return script;
}

void BM_IntakeOf20MBReply(benchmark::State& state) {
    Rig& rig = SharedRig();
    rig.evaluate(MakeBigExpression());
    std::size_t textBytes = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const long before = StatusKb("VmRSS");
        ResetPeakRss();
        const std::string text = rig.evaluate("window.__big");
        peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
        textBytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["value_MB"] = static_cast<double>(textBytes) / (1 << 20);
    state.counters["peak_extra_MB"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(BM_IntakeOf20MBReply)->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick: one nlohmann parse of the very reply text the intake above handled.
void BM_OneParseOf20MBReply(benchmark::State& state) {
    Rig& rig = SharedRig();
    rig.evaluate(MakeBigExpression());
    const int id = rig.session.NextEvalId();
    const std::string reply = rig.session.WaitCdpResponse(
        "{\"id\":" + std::to_string(id) + ",\"sessionId\":\"" + rig.session.StrGSession1 +
            R"(","method":"Runtime.evaluate","params":{"expression":"window.__big","returnByValue":true}})",
        id, 60000);
    long peakKb = 0;
    for (auto _ : state) {
        const long before = StatusKb("VmRSS");
        ResetPeakRss();
        auto parsed = nlohmann::json::parse(reply);
        peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["reply_MB"] = static_cast<double>(reply.size()) / (1 << 20);
    state.counters["peak_extra_MB"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(BM_OneParseOf20MBReply)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
