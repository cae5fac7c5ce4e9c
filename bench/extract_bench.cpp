// Table extraction over a generated 10 MB page shaped like a real one: a head full of styles and
// scripts, indented nested tables with attributes, Japanese text, entities and comments.
#include <benchmark/benchmark.h>

#include <string>

#include "extract/grid_builder.h"
#include "extract/html_text.h"

namespace {

// The row loop stops at the first row that reaches this size, so the finished page is a little
// larger, plus its closing tail.
constexpr std::size_t kPageBytes = 10 * 1024 * 1024;

// The style and script text hold '>' and '<td>', and the title and nav hold entities, so
// table-like markup appears outside any table.
void appendHead(std::string& page) {
    page += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n  <meta charset=\"utf-8\">\n"
            "  <title>売上一覧 &amp; 在庫 | Example Shop</title>\n"
            "  <style>\n    table.list td { padding: 2px 4px; }\n    .odd > td { background: #eee; }\n  </style>\n"
            "  <script type=\"text/javascript\">\n    for (var i = 0; i < 10; i++) { if (a[i] > 3) b.push('<td>' + i); }\n"
            "  </script>\n</head>\n<body class=\"page\">\n<!-- header -->\n"
            "<div id=\"nav\"><a href=\"/\">ホーム</a> &gt; <a href=\"/list?page=1&amp;sort=asc\">一覧</a></div>\n";
}

// Classes alternate odd and even. Each row nests a one-row inner table and has a multi-line
// description with entities. Every 50th row adds a comment and a script whose strings contain
// '<div>' and '<span>'.
void appendRow(std::string& page, std::size_t n) {
    const std::string id = std::to_string(n);
    page += "      <tr class=\"";
    page += (n % 2 ? "odd" : "even");
    page += "\" data-id=\"" + id + "\">\n"
            "        <td class=\"id\">" + id + "</td>\n"
            "        <td class=\"name\"><a href=\"/item/" + id + "?ref=list&amp;x=1\" title=\"商品 " + id +
            "\">商品名 サンプル&nbsp;" + id + "</a></td>\n"
            "        <td class=\"price\">&yen;1,280&nbsp;(税込)</td>\n"
            "        <td><table class=\"inner\"><tr><td>在庫</td><td><b>" + id +
            "</b></td></tr></table></td>\n"
            "        <td>\n          説明文です。&quot;限定&quot; &amp; 送料無料\n        </td>\n"
            "      </tr>\n";
    if (n % 50 == 0)
        page += "      <!-- ad slot --><script>window.ads && ads.push({slot: " + id +
                ", html: '<div>' + \"<span>\" + '</div>'});</script>\n";
}

// Built once, on first use, and shared by every benchmark here, so page generation is never part
// of a timed loop.
const std::string& page() {
    static const std::string html = [] {
        std::string p;
        p.reserve(kPageBytes + 4096);
        appendHead(p);
        p += "<div id=\"main\">\n  <table class=\"list\" id=\"list\">\n    <tbody>\n";
        for (std::size_t n = 1; p.size() < kPageBytes; ++n) appendRow(p, n);
        p += "    </tbody>\n  </table>\n</div>\n<noscript>JavaScript を有効にしてください</noscript>\n"
             "</body>\n</html>\n";
        return p;
    }();
    return html;
}

// Only the scan is timed. Summing the run lengths keeps the callback from being optimised away.
// Throughput is the full page size per iteration.
void BM_ScanTextRuns(benchmark::State& state) {
    const std::string& html = page();
    for (auto _ : state) {
        std::size_t bytes = 0;
        gs::ScanTextRuns(html, [&](std::string_view run) { bytes += run.size(); });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ScanTextRuns)->Unit(benchmark::kMillisecond);

// Passes default-constructed markers, so this build runs without the marker strings that the next
// benchmark supplies.
void BM_BuildGridTextMode(benchmark::State& state) {
    const std::string& html = page();
    for (auto _ : state) {
        gs::GridBuild grid = gs::BuildGridFromHtml(html, {});
        benchmark::DoNotOptimize(grid.dataText.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_BuildGridTextMode)->Unit(benchmark::kMillisecond);

void BM_BuildGridMarkerMode(benchmark::State& state) {
    const std::string& html = page();
    // The strings are copied from the generated page. The inner table's class="inner" and its
    // classless '<tr>' do not match the table and row strings, while its '<td' cells do match the
    // cell string.
    const gs::TableMarkers markers{"<table class=\"list\"", "</tbody>", "<tr class=", "</tr>", "<td", "</td>"};
    for (auto _ : state) {
        gs::GridBuild grid = gs::BuildGridFromHtml(html, markers);
        benchmark::DoNotOptimize(grid.dataText.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_BuildGridMarkerMode)->Unit(benchmark::kMillisecond);

}  // namespace
