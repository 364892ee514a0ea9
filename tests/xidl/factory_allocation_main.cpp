// Every type factory the check-in offers, with the n-th allocation of its call failing, for every n until
// the call allocates fewer times: no run ends the process. Each n is run twice, the n-th allocation failing
// alone, then with every later one of the call failing too (so that what the failure unwinds meets no
// memory either). Each run either builds the unit a call without failures builds, or throws std::bad_alloc
// having released everything it made (the allocations it made are all freed again), reports no assertion
// that a build without failures does not, and the next call, without failures, builds that unit again.
//
//   factory_allocation SHARD SHARDS
//
// runs the types whose place in the check-in (from 0) leaves SHARD when divided by SHARDS, so that ctest
// runs the shards side by side. The program replaces the global allocation functions; they count and fail
// only while a run arms them, on the calling thread.
//
// Each type is tried in a child process, so that a run that ends its process is seen as the death of the
// child: the child first builds the type's unit once without failures (the process-wide parts a factory
// uses on first use exist from then on, as in a host that has built a unit before), then goes through the
// runs, noting in memory shared with this process which one it tries. A child that dies is counted as one
// run that ended the process, and a new child goes on from the next run. Besides, for a sample of the
// types (the first of a shard's types and every kColdEvery-th after it; under AddressSanitizer a smaller
// sample, see kColdEvery), each n is tried (failing alone) as the very first factory call of a fresh child,
// where that first use itself meets the failure.
//
// A type whose default value draws a fresh GUID or time compares the printed units with GUIDs and 64-bit
// numbers masked; every other type compares its units whole.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include "support/std_regex.h"
#include <sstream>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_print.h"
#include "host/recording_registry.h"
#include "xidl/type_checkin.h"

#include "support/child_runs.h"
#include "support/failing_allocation.h"

bool AllocationFailsNow() noexcept { return NthAllocationFails(); }

namespace {

using namespace child_runs;
using Por::Construction::UnitPtr;

// A fresh process per run is dear under AddressSanitizer (each fork copies its large mappings): there the
// cold runs take the first of each shard's types alone, and of it the first kColdMostRuns values of n,
// which hold the first uses of the process-wide parts (the unit factory, the serializer's table of
// categories).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kColdEvery = std::numeric_limits<std::size_t>::max();
constexpr unsigned long kColdMostRuns = 300;
#else
constexpr std::size_t kColdEvery = 20;
constexpr unsigned long kColdMostRuns = std::numeric_limits<unsigned long>::max();
#endif
// A child that takes longer than this is killed and counted as hung.
constexpr unsigned kChildSeconds = 600;

// What a child tells its parent; it tries a warm child's attempt, or a cold one's n.
using Shared = ChildState<unsigned long>;
Shared* shared = nullptr;

[[noreturn]] void Fail(const std::string& what) { FailChild(*shared, what); }

// Fails when `run` reported an assertion that `clean`, a build without failures, does not.
void ExpectNoNewReport(const std::string& at, const std::vector<std::string>& run,
                       const std::vector<std::string>& clean) {
  for (const auto& report : run) {
    if (std::find(clean.begin(), clean.end(), report) == clean.end()) Fail(at + "it reported " + report);
  }
}

struct Type {
  std::string name;
  XidlTypeFactory factory;
  bool drawsFresh;
};

// A GUID's or a 64-bit number's value as the printed unit shows it.
const std::regex kFreshValue(R"(\((Common::Guid|x|y)\) = [-0-9A-Fa-f]+)");

std::string Printed(const Por::View::Unit& unit, bool masked) {
  std::ostringstream out;
  Por::Util::PrintUnit(unit, "", out, false);
  return masked ? std::regex_replace(out.str(), kFreshValue, "($1) = *") : out.str();
}

bool Same(const Type& type, const Por::View::Unit& a, const Por::View::Unit& b) {
  return type.drawsFresh ? Printed(a, true) == Printed(b, true) : Por::Util::IsEqual(a, b);
}

// One call of the factory with the n-th allocation failing (0: none fails), and with it every later one
// when memory stays short.
struct Run {
  UnitPtr unit;
  bool threwBadAlloc = false;
  bool reached = false;  // the n-th allocation was made (and failed)
  std::string otherException;
};

Run Call(const Type& type, unsigned long nth, bool staysShort = false) {
  Run run;
  failingAllocation = nth;
  memoryStaysShort = staysShort;
  try {
    run.unit = type.factory();
  } catch (const std::bad_alloc&) {
    run.threwBadAlloc = true;
  } catch (const Common::Error& error) {
    run.otherException = "Common::Error 0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", error.GetCode());
      return std::string(hex);
    }();
  } catch (const std::exception& error) {
    run.otherException = error.what();
  } catch (...) {
    run.otherException = "an exception of unknown type";
  }
  run.reached = nth != 0 && failingAllocation == 0;
  failingAllocation = 0;
  memoryStaysShort = allFail = false;
  return run;
}

std::string At(const Type& type, unsigned long nth, bool staysShort = false) {
  return type.name + ", allocation " + std::to_string(nth) + (staysShort ? " and every later one" : "") +
         " failing: ";
}

UnitPtr CleanBuild(const Type& type, const std::string& at, const char* when) {
  Run run = Call(type, 0);
  if (!run.unit) {
    Fail(at + "the build " + when + " gave no unit" +
         (run.otherException.empty() ? std::string() : " (" + run.otherException + ")"));
  }
  return std::move(run.unit);
}

// Judges one run against `expected`, the unit of a build without failures.
void Judge(const Type& type, const std::string& at, const Run& run, const Por::View::Unit& expected) {
  if (!run.otherException.empty()) Fail(at + "the factory threw " + run.otherException);
  if (run.threwBadAlloc) {
    if (!run.reached) Fail(at + "std::bad_alloc without a failed allocation");
    return;
  }
  if (!run.unit) Fail(at + "the factory returned no unit");
  if (!Same(type, *run.unit, expected)) {
    Fail(at + "the unit differs from a build without failures:\n  got      " +
         Printed(*run.unit, false) + "\n  expected " + Printed(expected, false));
  }
}

// A warm child's runs in order: for each n, the n-th allocation failing alone, then with every later one.
unsigned long NthOf(unsigned long attempt) { return attempt / 2 + 1; }
bool StaysShortIn(unsigned long attempt) { return attempt % 2 != 0; }

// In a child: every attempt from `first` on, after one build without failures.
[[noreturn]] void WarmChild(const Type& type, unsigned long first) {
  const UnitPtr expected = CleanBuild(type, type.name + ": ", "before the runs");
  // Whatever printing makes on first use is made before the runs count what they leave.
  (void)Printed(*expected, type.drawsFresh);
  const std::vector<std::string> cleanReports = NewReports();
  for (unsigned long attempt = first;; ++attempt) {
    shared->trying = attempt;
    const unsigned long nth = NthOf(attempt);
    const bool staysShort = StaysShortIn(attempt);
    const long before = liveAllocations;
    Run run = Call(type, nth, staysShort);
    Judge(type, At(type, nth, staysShort), run, *expected);
    ExpectNoNewReport(At(type, nth, staysShort), NewReports(), cleanReports);
    const bool reached = run.reached;
    const bool threw = run.threwBadAlloc;
    run.unit.reset();
    if (liveAllocations != before) {
      // Something the library makes once, on first use, and keeps (the message catalogue, when the run
      // raised the process's first error), or a leak, which the same run leaves again.
      const long kept = liveAllocations;
      Call(type, nth, staysShort);
      if (liveAllocations != kept) {
        Fail(At(type, nth, staysShort) + std::to_string(liveAllocations - kept) + " allocations of the run not freed");
      }
    }
    if (!reached) break;
    ++shared->runs;
    if (threw) {
      ++shared->threw;
      const UnitPtr again = CleanBuild(type, At(type, nth, staysShort), "after the failed one");
      if (!Same(type, *again, *expected)) {
        Fail(At(type, nth, staysShort) + "the next build differs from the first:\n  got      " + Printed(*again, false) +
             "\n  expected " + Printed(*expected, false));
      }
    }
  }
  shared->done = true;
  std::fflush(nullptr);
  _exit(0);
}

// In a fresh child: the n-th allocation of the process's first factory call fails.
[[noreturn]] void ColdChild(const Type& type, unsigned long nth) {
  shared->trying = nth;
  Run run = Call(type, nth);
  const std::vector<std::string> runReports = NewReports();
  const UnitPtr expected = CleanBuild(type, At(type, nth), "after the first");
  Judge(type, At(type, nth), run, *expected);
  ExpectNoNewReport(At(type, nth), runReports, NewReports());
  if (run.reached) ++shared->runs;
  if (run.threwBadAlloc) ++shared->threw;
  shared->done = !run.reached;
  std::fflush(nullptr);
  _exit(0);
}

struct Tally {
  unsigned long runs = 0;
  unsigned long threw = 0;
  unsigned long ended = 0;       // runs that ended the process
  unsigned long typesEnded = 0;  // types with such a run
  unsigned long failures = 0;    // checks that failed, one per type at most
  std::vector<std::string> deaths;    // the first few
  std::vector<std::string> notes;     // the failed checks

  void Died(std::string note) {
    if (deaths.size() < 5) deaths.push_back(std::move(note));
  }
  void Note(std::string note) {
    if (notes.size() < 20) notes.push_back(std::move(note));
  }
};

// Counts the child's runs; false when the child failed a check or ended in another way than by its run.
bool Collect(const Type& type, int status, Tally& tally, bool& died) {
  tally.runs += shared->runs;
  tally.threw += shared->threw;
  died = false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) {
    died = true;
    ++tally.runs;
    ++tally.ended;
    return true;
  }
  ++tally.failures;
  const std::string output = ChildOutput();
  tally.Note(type.name + ": child " + Ending(status) + (shared->failure[0] ? std::string(": ") + shared->failure : "") +
             (output.empty() ? std::string() : "\n    it wrote: " + output));
  return false;
}

void Warm(const Type& type, Tally& tally) {
  bool ended = false;
  for (unsigned long first = 0;;) {
    std::memset(shared, 0, sizeof *shared);
    const int status = InChild(kChildSeconds, [&] { WarmChild(type, first); });
    bool died = false;
    if (!Collect(type, status, tally, died)) return;
    if (!died) break;
    if (!ended) {
      tally.Died(At(type, NthOf(shared->trying), StaysShortIn(shared->trying)) + "the process ended: " +
                 Ending(status) + " (" + ChildOutput() + ")");
    }
    ended = true;
    first = shared->trying + 1;
  }
  if (ended) ++tally.typesEnded;
}

void Cold(const Type& type, Tally& tally) {
  bool ended = false;
  for (unsigned long nth = 1; nth <= kColdMostRuns; ++nth) {
    std::memset(shared, 0, sizeof *shared);
    const int status = InChild(kChildSeconds, [&] { ColdChild(type, nth); });
    bool died = false;
    if (!Collect(type, status, tally, died)) return;
    if (died && !ended) tally.Died(At(type, nth) + "as the first call, the process ended: " + Ending(status) + " (" +
                                  ChildOutput() + ")");
    ended = ended || died;
    if (!died && shared->done) break;
  }
  if (ended) ++tally.typesEnded;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long shard = 0;
  unsigned long shards = 0;
  if (!Start(argc, argv, shard, shards, shared)) return 2;

  // The check-in as a host receives it. This process calls no factory itself: its children start cold.
  test::RecordingRegistry registry;
  Xidl::CheckInTypes(registry);
  std::vector<Type> types;
  for (const auto& offer : registry.offers) {
    bool drawsFresh = false;
    for (std::size_t i = 0; i < Xidl::kCheckInCount; ++i) {
      if (offer.name == Xidl::kCheckInTable[i].name) drawsFresh = Xidl::kCheckInTable[i].drawsFresh;
    }
    types.push_back(Type{offer.name, offer.factory, drawsFresh});
  }
  if (types.size() != Xidl::kCheckInCount || types.empty()) {
    std::fprintf(stderr, "the check-in offered %zu of %zu types\n", types.size(), Xidl::kCheckInCount);
    return 1;
  }

  Tally warm;
  Tally cold;
  std::size_t mine = 0;
  for (std::size_t i = shard; i < types.size(); i += shards) {
    Warm(types[i], warm);
    if (mine++ % kColdEvery == 0) Cold(types[i], cold);
  }

  bool passed = true;
  for (const auto* tally : {&warm, &cold}) {
    const bool first = tally == &warm;
    std::printf("%s: %lu runs, %lu threw std::bad_alloc, %lu ended the process (in %lu types), %lu types failed a "
                "check\n",
                first ? "after a first build" : "as the first call", tally->runs, tally->threw, tally->ended,
                tally->typesEnded, tally->failures);
    for (const auto& note : tally->deaths) std::printf("  %s\n", note.c_str());
    if (tally->typesEnded > tally->deaths.size()) std::printf("  ...\n");
    for (const auto& note : tally->notes) std::printf("  %s\n", note.c_str());
    passed = passed && tally->ended == 0 && tally->failures == 0;
  }
  std::printf("shard %lu of %lu: %zu types, %s\n", shard, shards, mine, passed ? "passed" : "FAILED");
  return passed ? 0 : 1;
}
