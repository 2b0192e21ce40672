// Loading the search history into the list on the desktop back-end (offscreen): the file
// read, the parse, the list's items and the list widget catching up, for 1 000 to 100 000 lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/OffscreenProgram.h"

namespace fs = std::filesystem;

namespace {

OffscreenProgram& TheProgram() {
  static OffscreenProgram program("history_bench");
  return program;
}

void LoadPlayList(benchmark::State& state) {
  OffscreenProgram& w = TheProgram();
  {
    std::ofstream out(w.App().PlayListPath, std::ios::binary);
    for (int i = 0; i < state.range(0); ++i) out << "song number " << i << " by someone\r\n";
  }
  for (auto _ : state) {
    w.Main().LoadPlayList();
    platform::DoEvents();  // the list widget catches up after the handler
  }
  if (w.Main().cmbFind.ListCount() != state.range(0)) state.SkipWithError("lines lost");
}
BENCHMARK(LoadPlayList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
