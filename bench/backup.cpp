// Backup and restore throughput of one tree (many small files and one large file), our chunk streams
// through "BKUP"/"RSTR" into and out of memory beside tar over the same tree, run as a process (hence wall
// time for all four).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/backup_tree.h"

namespace {

constexpr int kSmallFiles = 2000;
constexpr size_t kSmallSize = 1024;
constexpr size_t kLargeSize = 64u << 20;
constexpr uint64_t kTreeBytes = kSmallFiles * kSmallSize + kLargeSize;

std::string Quote(const std::string& word) { return "'" + word + "'"; }

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

void WriteFile(const std::string& path, size_t size, char fill) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string data(size, fill);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  close(fd);
}

// The tree, made once under a private temporary directory and removed at exit.
struct Workspace {
  Workspace() {
    char pattern[] = "/tmp/vantrel-bench-backup-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    source = root + "/source";
    mkdir(source.c_str(), 0755);
    for (int d = 0; d < 20; ++d) {
      const std::string dir = source + "/d" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < kSmallFiles / 20; ++f) WriteFile(dir + "/f" + std::to_string(f), kSmallSize, 'a' + f % 26);
    }
    WriteFile(source + "/large", kLargeSize, 'L');
  }
  ~Workspace() { Run("rm -rf " + Quote(root)); }

  // A fresh, empty directory for one restore.
  std::string FreshTarget() {
    const std::string target = root + "/target" + std::to_string(targets++);
    mkdir(target.c_str(), 0755);
    return target;
  }

  std::string root, source;
  int targets = 0;
};

Workspace& Tree() {
  static Workspace workspace;
  return workspace;
}

void BM_BackupChunkStreams(benchmark::State& state) {
  Workspace& tree = Tree();
  for (auto _ : state) {
    std::vector<test::BackedUpEntry> entries;
    if (test::BackupTree(tree.source, entries).GetCode() != 0) std::abort();
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTreeBytes));
}

void BM_BackupTar(benchmark::State& state) {
  Workspace& tree = Tree();
  const std::string archive = tree.root + "/tree.tar";
  for (auto _ : state) Run("tar -cf " + Quote(archive) + " -C " + Quote(tree.source) + " .");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTreeBytes));
}

void BM_RestoreChunkStreams(benchmark::State& state) {
  Workspace& tree = Tree();
  std::vector<test::BackedUpEntry> entries;
  if (test::BackupTree(tree.source, entries).GetCode() != 0) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = tree.FreshTarget();
    state.ResumeTiming();
    if (test::RestoreTree(target, entries).GetCode() != 0) std::abort();
    state.PauseTiming();
    Run("rm -rf " + Quote(target));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTreeBytes));
}

void BM_RestoreTar(benchmark::State& state) {
  Workspace& tree = Tree();
  const std::string archive = tree.root + "/restore.tar";
  Run("tar -cf " + Quote(archive) + " -C " + Quote(tree.source) + " .");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = tree.FreshTarget();
    state.ResumeTiming();
    Run("tar -xf " + Quote(archive) + " -C " + Quote(target));
    state.PauseTiming();
    Run("rm -rf " + Quote(target));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTreeBytes));
}

BENCHMARK(BM_BackupChunkStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackupTar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreChunkStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreTar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
