// Time to read a generated 300-page contract (Flat OPC package with numbering,
// styles, tables, fields, hyperlinks and tracked changes), reported in bytes/s of XML.
#include <benchmark/benchmark.h>

#include <string>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"
#include "bench/ooxml/contract.hpp"

namespace {

using ooxml_bench::contract;

void BM_Parse300PageContract(benchmark::State& state) {
  const std::string xml = contract(300);
  std::size_t paragraphs = 0;
  for (auto _ : state) {
    auto r = ooxml_parser::parse(xml);
    if (!r.ok()) {
      state.SkipWithError(r.error().fmt().c_str());
      return;
    }
    paragraphs = r.value().paragraphs.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  state.counters["xml_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_Parse300PageContract)->Unit(benchmark::kMillisecond);

void BM_Json300PageContract(benchmark::State& state) {
  auto r = ooxml_parser::parse(contract(300));
  std::string out;
  for (auto _ : state) {
    out.clear();
    ooxml_parser::write_json(out, r.value());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Json300PageContract)->Unit(benchmark::kMillisecond);

}  // namespace
