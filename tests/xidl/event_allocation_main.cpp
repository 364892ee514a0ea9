// The event proxy with the n-th allocation of one act failing, for every n until the act allocates fewer
// times: the proxy's destruction and its Shutdown with subscriptions under way, a notification, and a
// notification whose subscription is stopped while it runs (its handler removes itself, shuts the proxy
// down, or destroys it), also when that subscription's job is the only one the process has made (the job
// retired at the notification's end is then every job that holds room among the retired ones). Each n is
// run twice, the n-th allocation failing alone, then with every later one failing too (so that what the
// failure unwinds meets no memory either). No run ends the process.
//
//   event_allocation ACT
//
// runs one act (its name, as the table below gives it), so that ctest runs them side by side.
//
// Each run is made in a child process of its own: a run that ends its process is seen as the death of the
// child, and the next run starts afresh. The child makes the world without failures and runs the act with
// the n-th allocation failing; what the act makes on first use (room for retired jobs, for instance) is
// made under the failure too. Then the child checks:
// - nothing but std::bad_alloc left the act, and that only when the failed allocation was made;
// - the host's jobs are all deleted once the proxy is gone, none inside its own notification, and no other
//   reply is left (nothing of the host's leaked);
// - no handler was called after its subscription stopped; after Shutdown, a new handler is refused;
// - a notification whose handler stopped its subscription allocates nothing once that handler returned
//   (retiring its job takes room kept for it when its call was started);
// - every allocation of the run is freed again (one that stays is tried a second time: something made once
//   stays, a leak stays again), and no assertion was reported.
//
// The host here is a small one of the program's own that allocates only where a host would (a reply or a
// job for each call), so a failure it meets surfaces from the channel's Execute like a real host's. Its
// notifications run on the calling thread, which is the thread whose allocations fail.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/common/dynamic_caster.h"
#include "enterprise/common/ipc/request.h"
#include "enterprise/serialize/xml_serializer.h"
#include "xidl/event_common.h"

#include "support/child_runs.h"
#include "support/failing_allocation.h"

// Allocations tried on this thread, the failed ones among them.
thread_local unsigned long allocationsTried = 0;

bool AllocationFailsNow() noexcept {
  ++allocationsTried;
  return NthAllocationFails();
}

namespace {

using namespace EventManagement;

// A child that takes longer than this is killed and counted as hung.
constexpr unsigned kChildSeconds = 60;
// The most allocations an act is tried with; an act that still reaches its n-th then fails the program.
constexpr unsigned long kMostRuns = 5000;

// What a child tells its parent, in memory both share.
struct Shared {
  bool reached;       // the n-th allocation was made (and failed)
  bool threw;         // the act let std::bad_alloc out
  char failure[1024];  // what a check found, when the child exits with 1
};
Shared* shared = nullptr;

[[noreturn]] void Fail(const std::string& what) { child_runs::FailChild(*shared, what); }

// The event service's method ordinals.
enum Ordinal : uint32_t { kDispatch = 1, kCreateQueue = 2, kDestroyQueue = 3, kAbsorbQueue = 4, kCancelAbsorbing = 5 };

std::string Reply(const char* method, const std::string& body) {
  const std::string element = std::string("reply_EventManager_") + method;
  return "\xEF\xBB\xBF<XML_SERIALIZER><" + element + "><result>AQ==</result>" + body + "</" + element +
         "></XML_SERIALIZER>";
}

void ReadInto(Binding::Request& request, const std::string& packet) {
  auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(packet.data()),
                                                           packet.size(), 0);
  request.ReadReply(*reader);
}

class Host;

// The answer to a call the host completes at once.
class Answer final : public CallReply {
 public:
  explicit Answer(Host& host);
  ~Answer() override;
  Common::Error GetResult(int) override { return {}; }
  Common::Error SetHandler(JobManagement::JobHandler*) override { return {}; }
  Common::Error Cancel() override { return {}; }

 private:
  Host& host_;
};

// An "AbsorbQueue" call, pending until the test completes it.
class PendingJob final : public CallReply {
 public:
  PendingJob(Host& host, std::unique_ptr<Binding::Request> request);
  ~PendingJob() override;
  Common::Error GetResult(int) override { return {}; }
  Common::Error SetHandler(JobManagement::JobHandler* handler) override {
    handler_ = handler;
    return {};
  }
  Common::Error Cancel() override {
    cancelled_ = true;
    return {};
  }

 private:
  friend class Host;
  Host& host_;
  std::unique_ptr<Binding::Request> request_;
  const size_t index_;
  JobManagement::JobHandler* handler_ = nullptr;
  bool cancelled_ = false;
  bool completed_ = false;  // a host notifies a job once
};

class Host final : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override {
    if (!request) return {};
    const uint32_t ordinal = request->GetMethodOrdinal();
    if (ordinal == kAbsorbQueue) {
      reply = std::make_unique<PendingJob>(*this, std::move(request));
      return {};
    }
    if (ordinal == kCreateQueue) ReadInto(*request, Reply("CreateQueue", "<result>" + std::to_string(++queues_) + "</result>"));
    reply = std::make_unique<Answer>(*this);
    return {};
  }

  // The job of the latest "AbsorbQueue" call, while it lives.
  PendingJob* Latest() const { return jobs_[made_ - 1]; }
  // Completes every job that waits now with a handler, neither cancelled nor completed, with one event
  // each (the calls they issue wait).
  void CompleteWaiting() {
    const size_t made = made_;
    for (size_t i = 0; i < made; ++i) {
      if (PendingJob* job = jobs_[i]; job != nullptr && job->handler_ != nullptr && !job->cancelled_ && !job->completed_) {
        Complete(job, 1, [] {});
      }
    }
  }

  // Reads a reply with `events` events into the job's request, then, with `arm` run first, notifies its
  // handler on this thread. What the notification lets out is caught: the result says what.
  enum class Threw { kNothing, kBadAlloc, kOther };
  template <class Arm>
  Threw Complete(PendingJob* job, int events, const Arm& arm) {
    if (job == nullptr || job->handler_ == nullptr || job->cancelled_ || job->completed_) Fail("no such job waits");
    job->completed_ = true;
    std::string items;
    for (int i = 0; i < events; ++i) items += "<item><Message>m</Message></item>";
    ReadInto(*job->request_, Reply("AbsorbQueue", "<result><list>" + items + "</list></result>"));
    JobManagement::JobHandler* handler = job->handler_;
    Threw threw = Threw::kNothing;
    notifying_ = job;
    arm();
    try {
      handler->Run();
    } catch (const std::bad_alloc&) {
      threw = Threw::kBadAlloc;
    } catch (...) {
      threw = Threw::kOther;
    }
    notifying_ = nullptr;
    return threw;
  }

  int liveJobs = 0;
  int liveAnswers = 0;
  int deletedInsideNotification = 0;

 private:
  friend class PendingJob;
  // Every job made, by the order of its call; null once deleted.
  PendingJob* jobs_[64] = {};
  size_t made_ = 0;
  const PendingJob* notifying_ = nullptr;
  uint32_t queues_ = 0;
};

Answer::Answer(Host& host) : host_(host) { ++host_.liveAnswers; }
Answer::~Answer() { --host_.liveAnswers; }

PendingJob::PendingJob(Host& host, std::unique_ptr<Binding::Request> request)
    : host_(host), request_(std::move(request)), index_(host_.made_++) {
  if (index_ >= std::size(host_.jobs_)) Fail("too many jobs for the host");
  host_.jobs_[index_] = this;
  ++host_.liveJobs;
}
PendingJob::~PendingJob() {
  --host_.liveJobs;
  if (host_.notifying_ == this) ++host_.deletedInsideNotification;
  host_.jobs_[index_] = nullptr;
}

// A handler that counts its calls, those after its subscription stopped apart, and may act inside one:
// when that call returns (or throws), it notes how many allocations were tried by then.
struct Handler final : EventDispatcher {
  int calls = 0;
  int callsAfterStop = 0;
  bool stopped = false;
  void (*inside)(Handler&) = nullptr;
  struct World* world = nullptr;
  bool acted = false;
  unsigned long triedWhenActed = 0;
  Common::Error Dispatch(std::shared_ptr<Event>) override {
    ++calls;
    if (stopped) ++callsAfterStop;
    if (inside != nullptr) {
      // Noted after the result is made, as the call's last step.
      struct Acted {
        Handler& handler;
        ~Acted() {
          handler.acted = true;
          handler.triedWhenActed = allocationsTried;
        }
      } acted{*this};
      inside(*this);
    }
    return {};
  }
};

// A proxy over the host, with subscriptions under way: type 7 with one handler and its first call pending;
// type 3 with two, one batch delivered and its next call pending; type 11, whose handler threw at its first
// batch (its call completed, no next one issued); type 5 with the handler the act uses. A lone world has
// type 5 only: in a child, its job is the first and only one of the process.
struct World {
  enum Kind { kFull, kLone };
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::unique_ptr<ComponentManagement::Component> component = CreateEventManagerProxyComponent(host);
  EventManager* api = static_cast<EventManager*>(component->Cast(Common::CastName<EventManager>()));
  Handler seven, threeA, threeB, eleven, five;
  PendingJob* fiveJob = nullptr;

  explicit World(Kind kind) {
    for (Handler* h : {&seven, &threeA, &threeB, &eleven, &five}) h->world = this;
    if (kind == kFull) {
      Add(7, seven);
      Add(3, threeA);
      Add(3, threeB);
      host->Complete(host->Latest(), 2, [] {});
      eleven.inside = [](Handler&) { throw std::runtime_error("the handler's own"); };
      Add(11, eleven);
      host->Complete(host->Latest(), 1, [] {});
      eleven.inside = nullptr;
    }
    Add(5, five);
    fiveJob = host->Latest();
    const bool underWay = kind == kLone || (threeA.calls == 2 && threeB.calls == 2 && eleven.calls == 1);
    if (!underWay || host->liveJobs != (kind == kFull ? 5 : 1)) {
      Fail("the subscriptions are not under way as the world needs them");
    }
  }
  void Add(uint32_t type, Handler& handler) {
    if (api->AddHandler(type, &handler).GetCode() != 0) Fail("AddHandler failed without a failed allocation");
  }
  void Stopped() {
    for (Handler* h : {&seven, &threeA, &threeB, &eleven, &five}) h->stopped = true;
  }
};

// What one act did, for the checks.
struct Outcome {
  bool threwBadAlloc = false;
  bool threwOther = false;
  bool shutDown = false;   // AddHandler is to be refused afterwards
  bool destroyed = false;  // by the test, outside any notification: nothing is retired
};

// Arms the failure (0: none fails), when the act comes to it.
struct Arming {
  unsigned long nth;
  bool staysShort;
  void operator()() const {
    failingAllocation = nth;
    memoryStaysShort = staysShort;
  }
};

using Act = void (*)(World&, Outcome&, const Arming& arm);

void Record(Outcome& outcome, Host::Threw threw) {
  outcome.threwBadAlloc |= threw == Host::Threw::kBadAlloc;
  outcome.threwOther |= threw == Host::Threw::kOther;
}

void Destroy(World& world, Outcome& outcome, const Arming& arm) {
  arm();
  world.component.reset();
  world.Stopped();
  outcome.destroyed = true;
}

void ShutDown(World& world, Outcome& outcome, const Arming& arm) {
  arm();
  try {
    world.component->Stop();
  } catch (const std::bad_alloc&) {
    outcome.threwBadAlloc = true;
  } catch (...) {
    outcome.threwOther = true;
  }
  world.Stopped();
  outcome.shutDown = true;
}

void Nothing(Handler&) {}

// Type 5's call completes with two events; its handler does `inside` at the first. Once a handler that
// stops the subscription has returned, the notification allocates nothing more: it delivers nothing else,
// and the room its job takes among the retired ones was kept when its call was started.
template <void (*Inside)(Handler&)>
void Notify(World& world, Outcome& outcome, const Arming& arm) {
  world.five.inside = Inside;
  Record(outcome, world.host->Complete(world.fiveJob, 2, arm));
  if (Inside != Nothing && world.five.acted && allocationsTried != world.five.triedWhenActed) {
    Fail("the notification tried " + std::to_string(allocationsTried - world.five.triedWhenActed) +
         " allocations after its handler stopped the subscription: no room was kept to retire its job");
  }
}

void RemoveItself(Handler& h) {
  h.inside = nullptr;
  h.stopped = true;
  h.world->api->RemoveHandler(5, &h);
}
void ShutTheProxyDown(Handler& h) {
  h.inside = nullptr;
  h.world->Stopped();
  h.world->component->Stop();
}
void DestroyTheProxy(Handler& h) {
  h.inside = nullptr;
  h.world->Stopped();
  h.world->component.reset();
}

struct ActEntry {
  const char* name;
  Act act;
  World::Kind world;
};
const ActEntry kActs[] = {
    {"destruction", Destroy, World::kFull},
    {"shutdown", ShutDown, World::kFull},
    {"notification", Notify<Nothing>, World::kFull},
    {"notification-removes-itself", Notify<RemoveItself>, World::kFull},
    {"notification-shuts-down", Notify<ShutTheProxyDown>, World::kFull},
    {"notification-destroys", Notify<DestroyTheProxy>, World::kFull},
    {"lone-notification-removes-itself", Notify<RemoveItself>, World::kLone},
};

// Makes the world, runs the act with the n-th allocation failing (0: none), lets everything go and runs the
// checks; returns the allocations it left.
long RunOnce(const ActEntry& entry, unsigned long nth, bool staysShort, bool& reached, bool& threw) {
  const long before = liveAllocations;
  Outcome outcome;
  {
    World world(entry.world);
    entry.act(world, outcome, Arming{nth, staysShort});
    reached = nth != 0 && failingAllocation == 0;
    failingAllocation = 0;
    memoryStaysShort = allFail = false;
    threw = outcome.threwBadAlloc;
    if (outcome.threwOther) Fail("an exception other than std::bad_alloc left the act");
    if (outcome.threwBadAlloc && !reached) Fail("std::bad_alloc without a failed allocation");
    if (outcome.shutDown) {
      Handler late;
      if (world.api->AddHandler(9, &late).GetCode() != kEventProxyShutDown) Fail("AddHandler after Shutdown was not refused");
      // Every subscription stopped: whatever the stop could not finish went with the subscriptions.
      if (world.host->liveJobs != 0) Fail(std::to_string(world.host->liveJobs) + " jobs left after Shutdown");
    }
    if (outcome.destroyed && world.host->liveJobs != 0) Fail("jobs left after the destruction");
    // Anything still waiting completes now: no handler whose subscription stopped is called.
    world.host->CompleteWaiting();
    for (const Handler* h : {&world.seven, &world.threeA, &world.threeB, &world.eleven, &world.five}) {
      if (h->callsAfterStop != 0) Fail("a handler was called after its subscription stopped");
    }
    std::shared_ptr<Host> host = world.host;
    world.component.reset();
    // A job retired by a notification goes with the next operation of an event proxy.
    CreateEventManagerProxyComponent(std::make_shared<Host>()).reset();
    if (host->deletedInsideNotification != 0) Fail("a job was deleted inside its own notification");
    if (host->liveJobs != 0 || host->liveAnswers != 0) {
      Fail(std::to_string(host->liveJobs) + " jobs and " + std::to_string(host->liveAnswers) + " replies not deleted");
    }
  }
  return liveAllocations - before;
}

bool ReportedAssertion() {
  char text[4096];
  const ssize_t got = pread(STDERR_FILENO, text, sizeof text - 1, 0);
  text[got > 0 ? got : 0] = '\0';
  return std::strstr(text, "Assertion failed") != nullptr;
}

[[noreturn]] void Child(const ActEntry& entry, unsigned long nth, bool staysShort) {
  bool reached = false;
  bool threw = false;
  if (RunOnce(entry, nth, staysShort, reached, threw) != 0) {
    // Something made once, on first use, and kept, or a leak, which the same run leaves again.
    bool again = false;
    bool threwAgain = false;
    const long left = RunOnce(entry, nth, staysShort, again, threwAgain);
    if (left != 0) Fail(std::to_string(left) + " allocations of the run not freed");
  }
  if (ReportedAssertion()) Fail("an assertion was reported");
  shared->reached = reached;
  shared->threw = threw;
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const ActEntry* entry = nullptr;
  for (const ActEntry& e : kActs) {
    if (argc == 2 && std::strcmp(argv[1], e.name) == 0) entry = &e;
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: %s ACT, one of:", argv[0]);
    for (const ActEntry& e : kActs) std::fprintf(stderr, " %s", e.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  shared = child_runs::SharedWithChildren<Shared>();
  if (shared == nullptr || !child_runs::OpenChildOutput()) return 2;

  unsigned long runs = 0, threw = 0, ended = 0, failures = 0;
  std::string notes;
  bool finished = false;
  for (unsigned long nth = 1; nth <= kMostRuns && !finished; ++nth) {
    for (const bool staysShort : {false, true}) {
      std::memset(shared, 0, sizeof *shared);
      const int status = child_runs::InChild(kChildSeconds, [&] {
        Child(*entry, nth, staysShort);
        std::fflush(nullptr);
        _exit(0);
      });
      const std::string at = "allocation " + std::to_string(nth) + (staysShort ? " and every later one" : "") + " failing: ";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!shared->reached) {
          finished = !staysShort;
          break;
        }
        ++runs;
        threw += shared->threw;
      } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) {
        ++runs;
        if (ended++ < 5) notes += "  " + at + "the process ended: " + child_runs::Ending(status) + " (" + child_runs::ChildOutput() + ")\n";
      } else {
        ++runs;
        if (failures++ < 10) {
          notes += "  " + at + child_runs::Ending(status) + (shared->failure[0] ? std::string(": ") + shared->failure : "") + "\n";
        }
      }
    }
  }
  if (!finished) notes += "  still allocating after " + std::to_string(kMostRuns) + " runs\n";
  const bool passed = finished && ended == 0 && failures == 0;
  std::printf("%s: %lu runs, %lu threw std::bad_alloc, %lu ended the process, %lu failed a check: %s\n%s",
              entry->name, runs, threw, ended, failures, passed ? "passed" : "FAILED", notes.c_str());
  return passed ? 0 : 1;
}
