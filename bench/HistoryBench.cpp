// Loading the search history into the list on the desktop back-end (offscreen): the file
// read, the parse, the list's items and the list widget catching up, for 1 000 to 100 000 lines.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Program.h"
#include "platform/Runtime.h"

namespace fs = std::filesystem;

namespace {

struct World {
  fs::path root;
  std::unique_ptr<platform::Session> session;
  std::unique_ptr<Program> program;

  World() {
    root = fs::temp_directory_path() / ("vindaro-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    ::setenv("appdata", root.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "history_bench";
    static char* argv[] = {name, nullptr};
    session = std::make_unique<platform::Session>(1, argv);
    program = std::make_unique<Program>();
    program->Main->Load();
  }
  ~World() {
    program.reset();
    session.reset();
    fs::remove_all(root);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void LoadPlayList(benchmark::State& state) {
  World& w = TheWorld();
  {
    std::ofstream out(w.program->App.PlayListPath, std::ios::binary);
    for (int i = 0; i < state.range(0); ++i) out << "song number " << i << " by someone\r\n";
  }
  for (auto _ : state) {
    w.program->Main->LoadPlayList();
    platform::DoEvents();  // the list widget catches up after the handler
  }
  if (w.program->Main->cmbFind.ListCount() != state.range(0)) state.SkipWithError("lines lost");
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
