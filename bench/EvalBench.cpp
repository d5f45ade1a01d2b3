// Calculation of a sheet of 100,002 formula cells (arithmetic, SUM over
// ranges, LOOKUP in a sorted column) through the evaluator, on the small
// map-based workbook of the evaluator tests. eval_lo_compare.py times the same
// sheet in LibreOffice.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/formula/tests/FakeFormulaContext.h"

namespace {

constexpr int Rows = 33334;

void Fill(eval_test::FakeWorkbook& book) {
  for (int r = 1; r <= Rows; ++r) {
    const std::string n = std::to_string(r);
    book.Number(0, "A" + n, r);
    book.Number(0, "B" + n, (r * 7) % 100);
    book.Formula(0, "C" + n, "A" + n + "*2+B" + n);
    book.Formula(0, "D" + n, "SUM(A" + n + ":B" + std::to_string(r + 9) + ")");
    book.Formula(0, "E" + n, "LOOKUP(B" + n + ",$A$1:$A$100)");
  }
}

void BM_CalculateSheet(benchmark::State& state) {
  eval_test::FakeWorkbook book;
  Fill(book);
  for (auto _ : state) book.CalculateAll();
  state.counters["cells"] = Rows * 3;
  state.counters["C100"] = book.Value(0, "C100").Number;
}
BENCHMARK(BM_CalculateSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
