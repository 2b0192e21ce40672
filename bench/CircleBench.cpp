// The sampler's recording tick: record a moved position, centroid, judge.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "presence/Circle.h"

namespace {
// Atomic because the replaced operator new below serves the whole process, whichever thread
// allocates.
std::atomic<long> gAllocations{0};
}

// malloc(0) may return null, so a zero size asks for one byte and null means only failure.
void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

static void RecordingTick(benchmark::State& state) {
  std::vector<circle::Point> path;
  for (int i = 0; i < 720; ++i) {
    // 36 steps make one turn: i = 9 gives a quarter turn, the point (600, 450). The 720 points are
    // 20 whole turns, so wrapping to index 0 continues the circle without a jump.
    const double a = 2 * M_PI * i / 36;
    path.push_back({600 + static_cast<int>(std::lround(50 * std::cos(a))),
                    400 + static_cast<int>(std::lround(50 * std::sin(a)))});
  }
  circle::Ring ring{};
  std::size_t i = 0;
  long summons = 0;
  // Read after the path is built, so the vector's growth stays out of the count.
  const long allocationsBefore = gAllocations;
  for (auto _ : state) {
    circle::Record(ring, path[i]);
    const auto centre = circle::Centroid(ring);
    summons += circle::Judge(ring, centre).Summons();
    benchmark::DoNotOptimize(ring);
    if (++i == path.size()) i = 0;
  }
  state.counters["allocations"] = static_cast<double>(gAllocations - allocationsBefore);
  benchmark::DoNotOptimize(summons);
}
BENCHMARK(RecordingTick)->Repetitions(5)->ReportAggregatesOnly();

BENCHMARK_MAIN();
