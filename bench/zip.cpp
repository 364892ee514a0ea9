// Reading every member of one archive (many small and a few large deflated members) with our zip reader
// and with libzip, both from the same bytes in memory. Our run prints the ratio to libzip
// (bench/side_by_side.h).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "core/file/zipfile.h"
#include "tests/core/file/memory_file.h"

namespace {

constexpr int kSmallMembers = 2000;
constexpr int kLargeMembers = 4;
constexpr size_t kLargeSize = 1 << 20;

// The archive, written once by libzip.
const std::string& Archive() {
  // The lambda runs on the first call only. Both benchmarks call Archive before their timed loops,
  // so writing the archive is not measured.
  static const std::string bytes = [] {
    std::vector<std::string> contents;
    // The fixed seed gives the large members the same contents in each run, so results can be
    // compared between runs.
    std::mt19937 random(7);
    // Member 905, for example, is 100 + 905 % 900 = 105 times the letter 'a' + 905 % 26 = 'v',
    // then "905": 108 bytes.
    for (int i = 0; i < kSmallMembers; ++i)
      contents.push_back(std::string(static_cast<size_t>(100 + i % 900), static_cast<char>('a' + i % 26)) +
                         std::to_string(i));
    for (int i = 0; i < kLargeMembers; ++i) {
      std::string large(kLargeSize, '\0');
      // The first half gets characters from 32 to 95, which deflate can shrink only a little; the
      // second half stays zero and shrinks to almost nothing.
      for (size_t k = 0; k < large.size() / 2; ++k) large[k] = static_cast<char>(random() % 64 + 32);
      contents.push_back(std::move(large));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the target and drops it in zip_close. This extra one
    // keeps the written bytes alive until they are copied out below.
    zip_source_keep(target);
    zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (size_t i = 0; i < contents.size(); ++i) {
      // The last argument 0 leaves the data with us. libzip reads it only in zip_close, so
      // contents must stay unchanged until then.
      zip_source_t* member = zip_source_buffer(zip, contents[i].data(), contents[i].size(), 0);
      const std::string name = (i < kSmallMembers ? "small/" : "large/") + std::to_string(i);
      const zip_int64_t index = zip_file_add(zip, name.c_str(), member, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    // Compressing and writing happen here; the calls above only record what is to be added.
    if (zip_close(zip) != 0) std::abort();
    zip_stat_t stat;
    zip_source_stat(target, &stat);
    std::string out(stat.size, '\0');
    zip_source_open(target);
    zip_source_read(target, out.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    return out;
  }();
  return bytes;
}

uint64_t ReadAllOurs(const std::string& bytes, std::vector<char>& buffer) {
  si_dir* dir = nullptr;
  CreateZipDir(&dir, new test::MemoryFile(bytes));
  if (!dir) std::abort();
  uint64_t total = 0;
  std::unique_ptr<i_dir::iterator> entry(dir->GetIterator());
  for (; !entry->HasError(); entry->Next()) {
    std::unique_ptr<ri_file> file(dir->OpenI(entry.get(), false));
    uint64_t got = 0;
    do {
      file->Read(buffer.data(), buffer.size(), &got);
      total += got;
    } while (got != 0 && !file->HasError());
  }
  // The iterator came from dir, so it goes first; left to its destructor, it would outlive the
  // directory deleted next.
  entry.reset();
  delete dir;
  return total;
}

uint64_t ReadAllLibzip(const std::string& bytes, std::vector<char>& buffer) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) std::abort();
  uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) total += static_cast<uint64_t>(got);
    zip_fclose(file);
  }
  // Closes without writing anything and also frees the source, which the opened archive owns.
  zip_discard(zip);
  return total;
}

void BM_VantrelReadAll(benchmark::State& state) {
  const std::string& bytes = Archive();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllOurs(bytes, buffer));
  // Both benchmarks count the same nominal 2000 * 550 + 4 * 1,048,576 = 5,294,304 bytes per pass,
  // so their throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kSmallMembers * 550 + kLargeMembers * kLargeSize));
  // Compares the totals of unpacked bytes, not the contents, and does so after the timed loop.
  if (ReadAllOurs(bytes, buffer) != ReadAllLibzip(bytes, buffer)) state.SkipWithError("the readers disagree");
  const auto t = bench::LeastSeconds(
      bench::kRounds, 1, [&] { benchmark::DoNotOptimize(ReadAllOurs(bytes, buffer)); },
      [&] { benchmark::DoNotOptimize(ReadAllLibzip(bytes, buffer)); });
  // Below 1 our reader took less time than libzip.
  state.counters["vs_libzip"] = t[0] / t[1];
}
BENCHMARK(BM_VantrelReadAll)->Unit(benchmark::kMillisecond);

void BM_LibzipReadAll(benchmark::State& state) {
  const std::string& bytes = Archive();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllLibzip(bytes, buffer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kSmallMembers * 550 + kLargeMembers * kLargeSize));
}
BENCHMARK(BM_LibzipReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
