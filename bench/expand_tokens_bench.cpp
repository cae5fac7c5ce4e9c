// Tag expansion on one long line (minified scripts): the time must grow linearly with length.
#include "native/expand_tokens.h"
#include "native/token_store.h"

#include <benchmark/benchmark.h>

namespace {

// Fills a store with 200 tokens, then repeats one snippet until the line holds at least range(0)
// bytes, so stray '<' and '>' sit next to each tag. Only the expansion of the whole line is timed.
void BM_ExpandLongLine(benchmark::State& state) {
    gs::TokenList store;
    for (int i = 0; i < 200; ++i) gs::SetTokenValue(&store, "tok_" + std::to_string(i), "value" + std::to_string(i));
    std::string text;
    // The tag number is text.size() % 200, so it is always between 0 and 199, and every tag names
    // a stored token.
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "if(a< b){s='<#tok_" + std::to_string(text.size() % 200) + " p=\">\">';}";
    for (auto _ : state) benchmark::DoNotOptimize(gs::ExpandTokens(&store, text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}
// Lengths run 64 KiB, 256 KiB, 1 MiB, 4 MiB and 16 MiB, and oN fits the timings to a line over
// them.
BENCHMARK(BM_ExpandLongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

}  // namespace
