// Every described method's request written and its reply read, with the n-th allocation of that writing
// (or reading) failing, for every n until it allocates fewer times, alone and then with every later
// allocation of it failing too: no run ends the process. Each run
// either ends as a run without failures does, or the failure reaches the caller of the proxy method as
// std::bad_alloc, having released everything it made; no run reports an assertion, with or without failures
// (a scope whose Close() its writer or reader forgot is reported so).
//
//   call_allocation SHARD SHARDS
//
// runs the sample calls whose place in the table (from 0) leaves SHARD when divided by SHARDS, so that ctest
// runs the shards side by side. The program replaces the global allocation functions; they count and fail
// only while the channel arms them, on the calling thread.
//
// Each method is called twice over a channel that answers with the method's valid reply:
//   writing  the sample call, its in-arguments filled two levels deep: the channel's packet writer is made,
//            the request written into it and the packet taken, with the n-th allocation failing; the reply
//            is then read without failures. A run that does not throw must leave the same packet and result.
//   reading  the read-back of the method, its reply's out-arguments filled two levels deep: the request is
//            written without failures, then the packet reader is made over the reply and the reply read into
//            the request, with the n-th allocation failing. A run that does not throw must give the same
//            result and every out-argument as the read-back of a run without failures writes it.
// One more row writes and reads a field holding an object of a host's class by its class id, which no
// sample carries. Together they reach every element scope of the hand-written writers and readers that a
// request or a reply can go through. Those left out no request or reply reaches: the optional logon (no
// method takes one), the items a container-aware serializer takes (none of the library's is one), values read
// with trait lists (no reader asks so), and the plan actions and items that only the type factories write.
//
// The runs go on in a child process, so that a run that ends its process is seen as the death of the child:
// the child calls each method once without failures first (the process-wide parts a call uses on first use
// exist from then on), then goes through the runs, noting in memory shared with this process which one it
// tries. A child that dies is counted as one run that ended the process, and a new child goes on with the
// next run.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "enterprise/common/ipc/component.h"
#include "enterprise/common/ipc/request.h"
#include "enterprise/serialize/serializable.h"
#include "enterprise/serialize/xml_serializer.h"
#include "platform/host/channel.h"
#include "xidl/sample_read_back.h"
#include "xidl/sample_values.h"

#include "support/child_runs.h"
#include "support/failing_allocation.h"

bool AllocationFailsNow() noexcept { return NthAllocationFails(); }

namespace {

using namespace child_runs;
using Xidl::Sample::ReadBack;
using Xidl::Sample::SampleCall;

// A child that takes longer than this is killed and counted as hung.
constexpr unsigned kChildSeconds = 600;

enum class Pass : unsigned { kWriting, kReading };
constexpr unsigned kPasses = 2;
const char* const kPassNames[kPasses] = {"writing the request", "reading the reply"};

// Where a child is, in memory both processes share.
struct Position {
  std::size_t call;    // index into this shard's calls
  unsigned pass;
  unsigned long attempt;  // the run (see NthOf); 0 and kAfter: the calls without failures before and after
};
constexpr unsigned long kAfter = ~0ul;

// Where a new child goes on after one that died or failed a check at `at`.
Position Next(Position at) {
  if (at.attempt != 0 && at.attempt != kAfter) return Position{at.call, at.pass, at.attempt + 1};
  if (at.pass + 1 < kPasses) return Position{at.call, at.pass + 1, 1};
  return Position{at.call + 1, 0, 1};
}

using Shared = ChildState<Position>;
Shared* shared = nullptr;

[[noreturn]] void Fail(const std::string& what) { FailChild(*shared, what); }

class Reply : public CallReply {
 public:
  Common::Error GetResult(int) override { return {}; }
  Common::Error SetHandler(JobManagement::JobHandler*) override { return {}; }
  Common::Error Cancel() override { return {}; }
};

// The runs in order, from 1: for each n, the n-th allocation failing alone, then with every later one
// (so that what the failure unwinds meets no memory either).
unsigned long NthOf(unsigned long attempt) { return (attempt + 1) / 2; }
bool StaysShortIn(unsigned long attempt) { return attempt % 2 == 0; }

// Arms the failing allocation over what it guards; disarms on every way out.
class Armed {
 public:
  Armed(bool on, unsigned long attempt) : on_(on) {
    if (!on_) return;
    failingAllocation = NthOf(attempt);
    memoryStaysShort = StaysShortIn(attempt);
  }
  ~Armed() {
    if (!on_) return;
    reached = reached || (failingAllocation == 0);
    failingAllocation = 0;
    allFail = memoryStaysShort = false;
  }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  static inline bool reached = false;  // the armed allocation was made (and failed)

 private:
  bool on_;
};

// Writes each request with the library's packet writer and answers with the reply set for the call; the
// pass says which of the two the failing allocation is armed over. A Common::Error raised while writing or
// reading is the call's outcome, as a host's channel answers it.
class ArmedChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override {
    packet.clear();
    if (!request) return {};
    try {
      {
        Armed armed(attempt != 0 && pass == Pass::kWriting, attempt);
        std::unique_ptr<Serialization::Serializer> writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
        request->Write(*writer);
        std::vector<uint8_t> bytes;
        writer->GetData(bytes);
        packet.assign(bytes.begin(), bytes.end());
      }
      {
        Armed armed(attempt != 0 && pass == Pass::kReading, attempt);
        auto reader = Serialization::CreateXMLPacketDeserializer(
            reinterpret_cast<const uint8_t*>(replyPacket.data()), replyPacket.size(), 0);
        request->ReadReply(*reader);
      }
    } catch (const Common::Error& error) {
      return error;
    }
    reply = std::make_unique<Reply>();
    return {};
  }

  std::string replyPacket;
  Pass pass = Pass::kWriting;
  unsigned long attempt = 0;  // 0: nothing fails
  std::string packet;     // the last request's packet
};

std::string ReplyOf(const SampleCall& call, int depth) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  call.writeReply(*writer, depth);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A progress record takes the time it was last changed: every "Timestamp" element's text masked, so that
// calls a second apart compare equal.
std::string Masked(std::string text) {
  static const std::string kOpen = "<Timestamp>";
  for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
    const std::size_t from = at + kOpen.size();
    const std::size_t end = text.find('<', from);
    if (end != std::string::npos) text.replace(from, end - from, "*");
  }
  return text;
}

std::string Described(const Common::Error& error) {
  if (error.GetCode() == Common::GetNoError().GetCode()) return "success";
  char code[16];
  std::snprintf(code, sizeof code, "0x%X", error.GetCode());
  return std::string("Common::Error ") + code;
}

// What one call left: its result, the request's packet, the read-back of its out-arguments.
struct Outcome {
  bool threwBadAlloc = false;
  bool reached = false;
  std::string otherException;
  std::string result;
  std::string packet;
  std::string readBack;

  bool operator==(const Outcome& other) const {
    return result == other.result && packet == other.packet && readBack == other.readBack;
  }
};

// An object of a host's class that travels by its class id. The samples leave such pointers empty (the
// library knows no such class), so the element of the object's content is written and read here, as a
// field of a request and of a reply, by one more row after the sample calls.
constexpr uint32_t kHostClassId = 0x5A17;

class HostObject : public Serialization::Serializable {
 public:
  void Serialize(Serialization::Serializer& s) const override {
    Serialization::WriteField(s, "Text", text);
    Serialization::WriteField(s, "Items", items);
  }
  void Deserialize(Serialization::Deserializer& d) override {
    Serialization::ReadField(d, "Text", text);
    Serialization::ReadField(d, "Items", items);
  }
  uint32_t GetClassId() const override { return kHostClassId; }

  std::u16string text;
  std::vector<std::u16string> items;
};

std::unique_ptr<Serialization::Serializable> MakeHostObject() { return std::make_unique<HostObject>(); }

std::shared_ptr<HostObject> SampleObject() {
  auto object = std::make_shared<HostObject>();
  object->text = Xidl::Sample::kText;
  object->items = {Xidl::Sample::kText, u"second"};
  return object;
}

struct Method {
  const SampleCall* call;  // null: the object by class id
  const ReadBack* readBack;
  std::unique_ptr<ComponentManagement::Component> component;
  std::shared_ptr<ArmedChannel> channel;
};

// The object's field written as a request writes it.
std::string WrittenObject(const std::shared_ptr<HostObject>& object) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  Serialization::Form<std::shared_ptr<HostObject>>::Write(*writer, ElementDescriptor("object"), object);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The object row: its field written with the failing allocation armed, or read from the packet written
// without failures and written again (unarmed) as the read-back.
void CallObject(ArmedChannel& channel, Pass pass, unsigned long attempt, std::string& packet, std::string& readBack) {
  if (pass == Pass::kWriting) {
    const std::shared_ptr<HostObject> object = SampleObject();
    Armed armed(attempt != 0, attempt);
    packet = WrittenObject(object);
    return;
  }
  std::shared_ptr<HostObject> object;
  {
    Armed armed(attempt != 0, attempt);
    auto reader = Serialization::CreateXMLPacketDeserializer(
        reinterpret_cast<const uint8_t*>(channel.replyPacket.data()), channel.replyPacket.size(), 0);
    Serialization::Form<std::shared_ptr<HostObject>>::Read(*reader, ElementDescriptor("object"), object);
  }
  readBack = WrittenObject(object);
}

Outcome Call(Method& method, Pass pass, unsigned long attempt) {
  Outcome outcome;
  method.channel->pass = pass;
  method.channel->attempt = attempt;
  Armed::reached = false;
  std::vector<uint8_t> readBack;
  std::string objectPacket;
  std::string objectReadBack;
  try {
    if (method.call == nullptr) {
      outcome.result = "success";
      CallObject(*method.channel, pass, attempt, objectPacket, objectReadBack);
    } else if (pass == Pass::kWriting) {
      outcome.result = Described(method.call->call(*method.component, 0));
    } else {
      auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
      outcome.result = Described(method.readBack->call(*method.component, *writer));
      writer->GetData(readBack);
    }
  } catch (const std::bad_alloc&) {
    outcome.threwBadAlloc = true;
  } catch (const Common::Error& error) {
    outcome.otherException = "a thrown " + Described(error);
  } catch (const std::exception& error) {
    outcome.otherException = error.what();
  } catch (...) {
    outcome.otherException = "an exception of unknown type";
  }
  method.channel->attempt = 0;
  outcome.reached = Armed::reached;
  if (method.call == nullptr) {
    outcome.packet = objectPacket;
    outcome.readBack = objectReadBack;
    return outcome;
  }
  outcome.packet = Masked(method.channel->packet);
  outcome.readBack = Masked(std::string(readBack.begin(), readBack.end()));
  return outcome;
}

std::string NameOf(const Method& method) {
  if (method.call == nullptr) return "an object by class id";
  return std::string(method.call->interfaceName) + "::" + method.call->methodName;
}

std::string At(const Method& method, Pass pass, unsigned long attempt) {
  return NameOf(method) + ", " + kPassNames[static_cast<unsigned>(pass)] + ", allocation " +
         std::to_string(NthOf(attempt)) + (StaysShortIn(attempt) ? " and every later one" : "") + " failing: ";
}

// Where two texts first differ, with some text around it.
std::string Difference(const char* what, const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  const std::size_t at =
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), expected.size()), expected.begin()).first -
      got.begin();
  const std::size_t from = at > 120 ? at - 120 : 0;
  return std::string("\n  ") + what + " differs at byte " + std::to_string(at) + ":\n    got      ..." +
         got.substr(from, 240) + "\n    expected ..." + expected.substr(from, 240);
}

std::string Differences(const Outcome& got, const Outcome& expected) {
  return Difference("the result", got.result, expected.result) + Difference("the packet", got.packet, expected.packet) +
         Difference("the read-back", got.readBack, expected.readBack);
}

void Judge(const std::string& at, const Outcome& run, const Outcome& clean) {
  if (!run.otherException.empty()) Fail(at + "the call threw " + run.otherException);
  if (run.threwBadAlloc) {
    if (!run.reached) Fail(at + "std::bad_alloc without a failed allocation");
    return;
  }
  if (!(run == clean)) Fail(at + "the call ended otherwise than without failures:" + Differences(run, clean));
}

Outcome CleanCall(Method& method, Pass pass, const std::string& at) {
  Outcome outcome = Call(method, pass, 0);
  if (outcome.threwBadAlloc || !outcome.otherException.empty())
    Fail(at + "a call without failures threw " + (outcome.threwBadAlloc ? "std::bad_alloc" : outcome.otherException));
  return outcome;
}

std::vector<std::size_t> ShardCalls(std::size_t shard, std::size_t shards) {
  std::vector<std::size_t> mine;
  for (std::size_t i = shard; i <= Xidl::Sample::SampleCalls().size(); i += shards) mine.push_back(i);
  return mine;
}

// The sample call at `index`, or the object by class id after the last.
Method MethodAt(std::size_t index) {
  Method method;
  method.channel = std::make_shared<ArmedChannel>();
  if (index == Xidl::Sample::SampleCalls().size()) {
    method.call = nullptr;
    Serialization::SerializableFactory::Register(kHostClassId, &MakeHostObject);
    method.channel->replyPacket = WrittenObject(SampleObject());
    return method;
  }
  method.call = &Xidl::Sample::SampleCalls()[index];
  method.readBack = &Xidl::Sample::ReadBacks()[index];
  if (method.readBack->component != method.call->component || method.readBack->ordinal != method.call->ordinal)
    Fail("the read-backs are not in the order of the sample calls");
  method.channel->replyPacket = ReplyOf(*method.call, 0);
  ComponentManagement::Component* made = nullptr;
  if (Core::ComponentProxyFactory::Instance().Create(method.call->component, method.channel, &made) != 0 || !made)
    Fail(NameOf(method) + ": no proxy for its component");
  method.component.reset(made);
  return method;
}

// In a child: every run from `first` on, in order.
[[noreturn]] void Child(const std::vector<std::size_t>& calls, Position first) {
  for (std::size_t c = first.call; c < calls.size(); ++c) {
    shared->trying = Position{c, c == first.call ? first.pass : 0, 0};
    Method method = MethodAt(calls[c]);
    for (unsigned p = c == first.call ? first.pass : 0; p < kPasses; ++p) {
      const Pass pass = static_cast<Pass>(p);
      const std::string name = NameOf(method) + ", " + kPassNames[p] + ": ";
      shared->trying = Position{c, p, 0};
      // Twice: whatever a call makes on first use and keeps is made before the runs count what they leave.
      CleanCall(method, pass, name);
      const Outcome clean = CleanCall(method, pass, name);
      if (clean.result == "success" && pass == Pass::kReading && method.call && method.readBack->outArguments[0] &&
          clean.readBack.empty())
        Fail(name + "the read-back wrote nothing");
      if (!method.call && pass == Pass::kReading && clean.readBack != method.channel->replyPacket)
        Fail(name + "the object read back differs from the one written:" +
             Difference("the read-back", clean.readBack, method.channel->replyPacket));
      // A valid sample's request and reply report nothing: a report here is a writer or reader that
      // forgot an element's Close(), or another check that fails on a valid call.
      for (const auto& report : NewReports()) Fail(name + "a call without failures reported " + report);
      for (unsigned long attempt = c == first.call && p == first.pass ? first.attempt : 1;; ++attempt) {
        shared->trying = Position{c, p, attempt};
        const std::string at = At(method, pass, attempt);
        const long before = liveAllocations;
        bool reached = false;
        bool threw = false;
        {
          const Outcome run = Call(method, pass, attempt);
          Judge(at, run, clean);
          reached = run.reached;
          threw = run.threwBadAlloc;
        }
        for (const auto& report : NewReports()) Fail(at + "it reported " + report);
        if (liveAllocations != before) {
          // Something the library makes once, on first use, and keeps (the message catalogue, when the run
          // raised the process's first error), or a leak, which the same run leaves again.
          const long kept = liveAllocations;
          Call(method, pass, attempt);
          (void)NewReports();
          if (liveAllocations != kept)
            Fail(at + std::to_string(liveAllocations - kept) + " allocations of the run not freed");
        }
        if (!reached) break;
        ++shared->runs;
        if (threw) ++shared->threw;
      }
      // After every failure, a call without failures ends as the first did.
      shared->trying = Position{c, p, kAfter};
      const Outcome again = CleanCall(method, pass, name);
      if (!(again == clean))
        Fail(name + "after the failed runs a call differs:" + Differences(again, clean));
    }
  }
  shared->done = true;
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long shard = 0;
  unsigned long shards = 0;
  if (!Start(argc, argv, shard, shards, shared)) return 2;
  if (Xidl::Sample::SampleCalls().size() != Xidl::Sample::ReadBacks().size()) {
    std::fprintf(stderr, "%zu sample calls but %zu read-backs\n", Xidl::Sample::SampleCalls().size(),
                 Xidl::Sample::ReadBacks().size());
    return 1;
  }
  const std::vector<std::size_t> calls = ShardCalls(shard, shards);

  unsigned long runs = 0, threw = 0, ended = 0, failed = 0;
  std::vector<std::string> notes;  // the first few deaths and failed checks
  for (Position first{0, 0, 1}; first.call < calls.size();) {
    std::memset(shared, 0, sizeof *shared);
    const int status = InChild(kChildSeconds, [&] { Child(calls, first); });
    runs += shared->runs;
    threw += shared->threw;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && shared->done) break;
    const Position at = shared->trying;
    const std::string output = ChildOutput();
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) {
      ++runs;
      ++ended;
      Method method;
      method.call = calls[at.call] < Xidl::Sample::SampleCalls().size() ? &Xidl::Sample::SampleCalls()[calls[at.call]]
                                                                         : nullptr;
      if (notes.size() < 20)
        notes.push_back(At(method, static_cast<Pass>(at.pass), at.attempt) + "the process ended: " + Ending(status) +
                        " (" + output + ")");
    } else {
      ++failed;
      if (notes.size() < 20)
        notes.push_back("child " + Ending(status) + (shared->failure[0] ? std::string(": ") + shared->failure : "") +
                        (output.empty() ? std::string() : "\n    it wrote: " + output));
    }
    first = Next(at);
  }

  std::printf("%zu methods: %lu runs, %lu threw std::bad_alloc, %lu ended the process, %lu checks failed\n",
              calls.size(), runs, threw, ended, failed);
  for (const auto& note : notes) std::printf("  %s\n", note.c_str());
  const bool passed = ended == 0 && failed == 0;
  std::printf("shard %lu of %lu: %s\n", shard, shards, passed ? "passed" : "FAILED");
  return passed ? 0 : 1;
}
