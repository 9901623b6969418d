#pragma once
// Small helpers shared by the benchmark programs: best-of-three timing, alternating timed rounds of the suite
// and its peer on a settled disk, running a peer program, naming the file system the data lie on, and the
// "ratio <name>: <x.xx>" line that tools/bench prints.

#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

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

// One side of a comparison: what it writes (a file or a folder, removed before every round), its run, and
// what it needs made afresh before each run (outside the time, before the disk settles), if anything.
struct TSide {
  QString Output;
  std::function<void()> Run;
  std::function<void()> Prepare = {};
};

struct TPair {
  double Ours = std::numeric_limits<double>::max();
  double Peer = std::numeric_limits<double>::max();
};

// The best of `rounds` alternating timed runs of each side. Both meet the same situation in every round: the
// output of the round before is removed first and the disk has settled (sync) before the clock starts, so
// that neither pays for the write-back of data the other (or the making of the source) left in the page
// cache. With `warmUp` each side has one untimed round first, so that the first allocation of page cache
// falls on neither side's time.
inline TPair BestOfAlternating(const TSide& ours, const TSide& peer, bool warmUp, int rounds = 3) {
  const auto timed = [](const TSide& side) {
    if (QFileInfo(side.Output).isDir())
      QDir(side.Output).removeRecursively();
    else
      QFile::remove(side.Output);
    if (side.Prepare) side.Prepare();
    ::sync();
    return BestOf(side.Run, 1);
  };
  if (warmUp) {
    timed(ours);
    timed(peer);
  }
  TPair best;
  for (int i = 0; i < rounds; ++i) {
    best.Ours = std::min(best.Ours, timed(ours));
    best.Peer = std::min(best.Peer, timed(peer));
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

// Prints the file system that holds `path`: figures of copies depend on it.
inline void PrintFileSystem(const QString& path) {
  const auto mount = TMountTable().MountOf(path);
  std::printf("file system: %s (%s on %s)\n", mount ? qPrintable(mount->FsType) : "unknown", qPrintable(path),
              mount ? qPrintable(mount->MountPoint) : "?");
  std::fflush(stdout);
}

inline void PrintRatio(const std::string& name, double ours, double reference) {
  std::printf("ratio %s: %.2f   (ours %.3f s, reference %.3f s)\n", name.c_str(), ours / reference, ours,
              reference);
  std::fflush(stdout);
}

} // namespace sv::bench
