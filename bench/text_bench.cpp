// Text conversions run on every script quote and drawn label: throughput in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text.h"

namespace {

// Mixes UTF-8 sequences of one to four bytes; the four-byte one needs a surrogate pair in UTF-16.
// Whole pieces are appended, so no sequence is split and the result may slightly exceed `bytes`.
std::string mixedText(std::size_t bytes) {
  const std::string piece = "Flarion \xC3\xA9mission \xE2\x86\x92 \xF0\x9F\x8E\x86 particles ";
  std::string s;
  while (s.size() < bytes) s += piece;
  return s;
}

void BM_ToUtf16(benchmark::State& state) {
  const std::string s = mixedText(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(fl::toUtf16(s));
  // Counts the UTF-8 bytes read, not the UTF-16 output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ToUtf16);

void BM_JsonQuote(benchmark::State& state) {
  const std::string s = mixedText(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(fl::jsonQuote(s));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_JsonQuote);

}  // namespace
