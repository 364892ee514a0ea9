// Backup and restore throughput of one tree (many small files and one large file), our chunk streams
// through "BKUP"/"RSTR" into and out of memory beside tar over the same tree, run as a process (hence wall
// time for all four); and the CPU cost per item of restoring one kind of entry, beside tar.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Per item: a flat directory of one kind of entry (1 KiB regular files, empty directories or symbolic
// links) restored entry by entry through "RSTR", as the host's RestoreTree does, and by tar from an archive
// of the same directory. Each side is the CPU time, user and system, of the process that restores: ours
// this process's own (RUSAGE_SELF), tar's its child's (RUSAGE_CHILDREN). Every iteration runs both sides,
// in alternating order, so that whatever else the machine does falls on both. The counters give each
// side's µs per item and ours/tar; the manual time is ours. Arguments: the number of items, and where the
// directories are made (0: the tmpfs /dev/shm; 1: the disk the benchmark program is on); the label names
// the file system.
// Each side's window is bracketed by one getrusage call before and one after it, and nothing else in the
// loop calls getrusage, so that a system-call trace of a run tells each side's calls apart.

enum class ItemKind { kFile, kDirectory, kLink };
enum Place { kTmpfs = 0, kProgramDisk = 1 };

extern "C" char** environ;

// Runs a program with its arguments, without a shell, and waits for it; any failure aborts.
void Spawn(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

double CpuSeconds(int who) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) std::abort();
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string PlaceDirectory(Place place) {
  if (place == kTmpfs) return "/dev/shm";
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) std::abort();
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.rfind('/'));
}

std::string FileSystemName(const std::string& path) {
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) std::abort();
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext2/3/4";
    case 0x794C7630: return "overlay";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "fs 0x%lx", static_cast<unsigned long>(info.f_type));
  return hex;
}

// One kind's items under a private directory of the place, removed with it: the source directory, its
// chunk streams in memory and a tar archive of it.
struct ItemSet {
  ItemSet(ItemKind kind, int count, Place place) : kind(kind), count(count), place(place) {
    std::string pattern = PlaceDirectory(place) + "/vantrel-bench-items-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fileSystem = FileSystemName(root);
    source = root + "/source";
    archive = root + "/source.tar";
    mkdir(source.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
      const std::string path = source + "/i" + std::to_string(i);
      if (kind == ItemKind::kFile) WriteFile(path, kSmallSize, 'a' + i % 26);
      if (kind == ItemKind::kDirectory && mkdir(path.c_str(), 0755) != 0) std::abort();
      if (kind == ItemKind::kLink && symlink(("t" + std::to_string(i)).c_str(), path.c_str()) != 0) std::abort();
    }
    if (test::BackupTree(source, entries).GetCode() != 0 || entries.size() != static_cast<size_t>(count)) std::abort();
    Spawn({"tar", "-cf", archive, "-C", source, "."});
  }
  ~ItemSet() { Spawn({"rm", "-rf", root}); }

  std::string FreshTarget() {
    const std::string target = root + "/target" + std::to_string(targets++);
    if (mkdir(target.c_str(), 0755) != 0) std::abort();
    return target;
  }

  ItemKind kind;
  int count;
  Place place;
  std::string root, fileSystem, source, archive;
  std::vector<test::BackedUpEntry> entries;
  int targets = 0;
};

// The items of the benchmark that runs; the previous ones are removed when another is asked for.
ItemSet& Items(ItemKind kind, int count, Place place) {
  static std::unique_ptr<ItemSet> current;
  if (!current || current->kind != kind || current->count != count || current->place != place) {
    current.reset();
    current = std::make_unique<ItemSet>(kind, count, place);
  }
  return *current;
}

void BM_RestorePerItem(benchmark::State& state, ItemKind kind) {
  const int count = static_cast<int>(state.range(0));
  ItemSet& items = Items(kind, count, static_cast<Place>(state.range(1)));
  state.SetLabel(items.fileSystem + " " + items.root);
  double ours = 0, tar = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    const std::string ourTarget = items.FreshTarget(), tarTarget = items.FreshTarget();
    double oursNow = 0;
    for (const bool oursTurn : {oursFirst, !oursFirst}) {
      if (oursTurn) {
        const double start = CpuSeconds(RUSAGE_SELF);
        if (test::RestoreTree(ourTarget, items.entries).GetCode() != 0) std::abort();
        oursNow = CpuSeconds(RUSAGE_SELF) - start;
      } else {
        const double start = CpuSeconds(RUSAGE_CHILDREN);
        Spawn({"tar", "-xf", items.archive, "-C", tarTarget});
        tar += CpuSeconds(RUSAGE_CHILDREN) - start;
      }
    }
    ours += oursNow;
    oursFirst = !oursFirst;
    Spawn({"rm", "-rf", ourTarget, tarTarget});
    state.SetIterationTime(oursNow);
  }
  const double perItem = 1e6 / (static_cast<double>(state.iterations()) * count);
  state.counters["ours_us"] = ours * perItem;
  state.counters["tar_us"] = tar * perItem;
  state.counters["ours/tar"] = tar > 0 ? ours / tar : 0;
}

void PerItemArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgsProduct({{1000, 10000, 100000}, {kTmpfs, kProgramDisk}})
      ->ArgNames({"items", "disk"})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BackupChunkStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackupTar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreChunkStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreTar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RestorePerItem, file, ItemKind::kFile)->Apply(PerItemArguments);
BENCHMARK_CAPTURE(BM_RestorePerItem, directory, ItemKind::kDirectory)->Apply(PerItemArguments);
BENCHMARK_CAPTURE(BM_RestorePerItem, link, ItemKind::kLink)->Apply(PerItemArguments);

}  // namespace
