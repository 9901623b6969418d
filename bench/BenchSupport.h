#pragma once
// Small helpers shared by the benchmark programs: best-of-three timing, alternating timed rounds of the suite
// and its peer on a settled disk, running a peer program, naming the file system the data lie on, and the
// "ratio <name>: <x.xx>" line that tools/bench prints, with the spread of the rounds and the machine's load.

#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>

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

// KiB of page cache the kernel has yet to write (Dirty plus Writeback in /proc/meminfo); -1 if unknown.
inline long long UnwrittenKiB() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long value = 0, total = 0;
  int found = 0;
  while (found < 2 && meminfo >> key >> value) {
    if (key == "Dirty:" || key == "Writeback:") {
      total += value;
      ++found;
    }
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return found == 2 ? total : -1;
}

// Lets the disk settle before a timed run: writes everything back (sync) and waits until the kernel's dirty
// and under-writeback pages are down to a little, so that no run pays for the write-back of an earlier one.
// Other programs on the machine may keep writing, hence the small remainder allowed and the bound on the
// wait.
inline void Settle(long long remainderKiB = 32 * 1024,
                   std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    ::sync();
    const long long unwritten = UnwrittenKiB();
    if (unwritten >= 0 && unwritten <= remainderKiB) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "the disk did not settle: %lld KiB still unwritten\n", unwritten);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One side of a comparison: what it writes (a file or a folder, removed before every round), its run, and
// what it needs made afresh before each run (outside the time, before the disk settles), if anything.
struct TSide {
  QString Output;
  std::function<void()> Run;
  std::function<void()> Prepare = {};
};

// The fastest and the slowest timed round of each side.
struct TPair {
  double Ours = std::numeric_limits<double>::max();
  double Peer = std::numeric_limits<double>::max();
  double OursWorst = 0;
  double PeerWorst = 0;
};

inline void RemoveOutput(const QString& output) {
  if (QFileInfo(output).isDir())
    QDir(output).removeRecursively();
  else
    QFile::remove(output);
}

// The best of `rounds` alternating timed runs of each side. Both meet the same situation in every round: the
// outputs of both sides are removed first and the disk has settled (Settle) before the clock starts, so that
// neither pays for the write-back or the freeing of data the other (or the making of the source) left behind.
// With `warmUp` each side has one untimed round first, so that the first allocation of page cache falls on
// neither side's time.
inline TPair BestOfAlternating(const TSide& ours, const TSide& peer, bool warmUp, int rounds = 3) {
  const auto timed = [&](const TSide& side) {
    RemoveOutput(ours.Output);
    RemoveOutput(peer.Output);
    if (side.Prepare) side.Prepare();
    Settle();
    return BestOf(side.Run, 1);
  };
  if (warmUp) {
    timed(ours);
    timed(peer);
  }
  TPair pair;
  for (int i = 0; i < rounds; ++i) {
    const double o = timed(ours), p = timed(peer);
    pair.Ours = std::min(pair.Ours, o);
    pair.OursWorst = std::max(pair.OursWorst, o);
    pair.Peer = std::min(pair.Peer, p);
    pair.PeerWorst = std::max(pair.PeerWorst, p);
  }
  RemoveOutput(ours.Output);
  RemoveOutput(peer.Output);
  return pair;
}

// Processor time used by this process and its finished children, in seconds.
struct TCpuTimes {
  double User = 0;
  double System = 0;
  TCpuTimes operator-(const TCpuTimes& other) const { return {User - other.User, System - other.System}; }
};

inline TCpuTimes CpuTimes() {
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  TCpuTimes times;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    times.User += seconds(usage.ru_utime);
    times.System += seconds(usage.ru_stime);
  }
  return times;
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

// The one-minute load average of the machine, for reading the figures beside it; -1 if unknown.
inline double LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double load = -1;
  loadavg >> load;
  return load;
}

inline void PrintRatio(const std::string& name, double ours, double reference) {
  std::printf("ratio %s: %.2f   (ours %.3f s, reference %.3f s; load %.2f)\n", name.c_str(), ours / reference,
              ours, reference, LoadAverage());
  std::fflush(stdout);
}

// The ratio of the best rounds, with the slowest round of each side beside its best.
inline void PrintRatio(const std::string& name, const TPair& pair) {
  std::printf("ratio %s: %.2f   (ours %.3f s [slowest %.3f], reference %.3f s [slowest %.3f]; load %.2f)\n",
              name.c_str(), pair.Ours / pair.Peer, pair.Ours, pair.OursWorst, pair.Peer, pair.PeerWorst,
              LoadAverage());
  std::fflush(stdout);
}

} // namespace sv::bench
