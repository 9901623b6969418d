#pragma once
// Small helpers shared by the benchmark programs: best-of-three timing, running a peer program, and the
// "ratio <name>: <x.xx>" line that tools/bench prints.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace sv::bench {

// Seconds of the fastest of `runs` calls of `work`.
inline double BestOf(const std::function<void()>& work, int runs = 3) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Runs a shell command line of a peer program; a failing peer ends the benchmark, since its time would mean
// nothing.
inline void RunPeer(const std::string& commandLine) {
  if (std::system(commandLine.c_str()) != 0) {
    std::fprintf(stderr, "peer failed: %s\n", commandLine.c_str());
    std::exit(1);
  }
}

inline void PrintRatio(const std::string& name, double ours, double reference) {
  std::printf("ratio %s: %.2f   (ours %.3f s, reference %.3f s)\n", name.c_str(), ours / reference, ours,
              reference);
  std::fflush(stdout);
}

} // namespace sv::bench
