// The event manager (component 132) end to end through the library and the fake host: the event record,
// the five remote operations, and the subscriptions of the hand-written proxy driven by the fake host's
// job runner. Its concurrency tests are in event_concurrency_test.cpp, its tests under unusual hosts in
// event_hosts_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "family_checks.h"
#include "platform/stubs/ipcclient/ipc_client_stub.h"
#include "xidl/event_common.h"
#include "xidl/event_fixture.h"

namespace {

using namespace EventManagement;
using xidltest::Packet;
using xidltest::Traits;

constexpr char kCast[] = "PN15EventManagement12EventManagerE";
const Common::Guid kId("0000000E-0000-0000-0000-000000000001");
const std::string kNil = "00000000-0000-0000-0000-000000000000";
const std::string kIdTraits =
    "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait><trait  name=\"Type\" type=\"StringValue\">"
    "EventManagement::Event</trait></traits>";

std::string Request(const std::string& method, const std::string& body) {
  return xidltest::RequestPacket("EventManager", method, body);
}
std::string Reply(const std::string& method, const std::string& body) {
  return test::ReplyPacket("EventManager", method, body);
}

// The fields of an event as its writer puts them, ID first.
std::string EventBody(const std::string& id, const std::string& message, const std::string& context = "") {
  return "<ID>" + id + kIdTraits + "</ID><Category>1</Category><Type>0</Type><SubType>0</SubType><Severity>2"
         "</Severity><MachineID>" + kNil + "</MachineID><Time>0</Time><JobID>" + kNil + "</JobID><Message>" +
         message + "</Message><RawData></RawData><Context><map>" + context + "</map></Context>";
}

// An "AbsorbQueue" reply carrying events that hold only these messages.
std::string Absorbed(const std::vector<std::string>& messages) {
  std::string items;
  for (const std::string& m : messages) items += "<item><Message>" + m + "</Message></item>";
  return Reply("AbsorbQueue", "<result><list>" + items + "</list></result>");
}

// A proxy over a fake channel whose "AbsorbQueue" calls become jobs of the fake host; "CreateQueue"
// answers the queue ids 1, 2, 3, ... in order. Made by the family's creator, so that these tests also run in
// the concurrency program.
struct Events : eventtest::Events {
  Events() { IPCClientStub_Reset(); }
  std::vector<std::string> Methods() const {
    std::vector<std::string> names;
    for (const std::string& p : channel->Packets()) {
      const size_t at = p.find("<request_EventManager_");
      names.push_back(at == std::string::npos ? "" : p.substr(at + 22, p.find_first_of("> ", at + 22) - at - 22));
    }
    return names;
  }
};

// A handler that records what it received; optionally does something inside its delivery.
struct Recorder : EventDispatcher {
  std::mutex mutex;
  std::vector<std::shared_ptr<Event>> received;
  std::function<void(Recorder&, const Event&)> inside;
  Common::Error Dispatch(std::shared_ptr<Event> event) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      received.push_back(event);
    }
    if (inside) inside(*this, *event);
    return {};
  }
  std::vector<std::u16string> Messages() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::u16string> out;
    for (const auto& e : received) out.push_back(e->Message);
    return out;
  }
};

TEST(EventManager, ComponentAndInfo) {
  xidltest::HostProxy<EventManager> e(132, kCast);
  ASSERT_NE(e.api, nullptr);
  xidltest::ExpectComponent(*e.component, 132, "EventManager", 1, "PN15EventManagement18EventManager_ProxyE");
  EXPECT_NE(e.component->Cast("PN15EventManagement22EventManager_ProxyImplE"), nullptr);
  xidltest::ExpectComponentInfo({132, 1, 1, 1, 0, 5, 0, 1, 0, "xidl/event_common", 94});
}

TEST(EventManager, RequestOfEveryRemoteMethod) {
  auto event = std::make_shared<Event>();
  event->ID = kId;
  event->Message = u"disk full";
  event->Context = {{"b", u"2"}, {"a", u"1"}};
  const std::string withContext = EventBody(Common::GuidToString(kId), "disk full",
                                            "<item><first>a</first><second>1</second></item><item><first>b</first>"
                                            "<second>2</second></item>");
  xidltest::ExpectRequests<EventManager>(
      {132, "EventManager", 1}, kCast,
      {
          {1, "Dispatch", 1, [&](EventManager& m) { return m.Dispatch(event); },
           "<event><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value version=\"1\">" + withContext +
               Traits("EventManagement::Event") + "</ptr_value></raw_ptr></shared_ptr></event>"},
          {1, "Dispatch", 1, [](EventManager& m) { return m.Dispatch(nullptr); },
           "<event><shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr></event>"},
          {2, "CreateQueue", 1, [](EventManager& m) { uint32_t id = 3; return m.CreateQueue(7, id); },
           "<type>7</type><result>3</result>"},
          {3, "DestroyQueue", 1, [](EventManager& m) { return m.DestroyQueue(9); }, "<id>9</id>"},
          {4, "AbsorbQueue", 1,
           [&](EventManager& m) { std::list<Event> events{*event}; return m.AbsorbQueue(4, events); },
           "<id>4</id><result><list><item version=\"1\">" + withContext + Traits("EventManagement::Event") +
               "</item></list></result>"},
          {5, "CancelQueueAbsorbing", 1, [](EventManager& m) { return m.CancelQueueAbsorbing(4); }, "<id>4</id>"},
      });
}

// The out-arguments follow the reply's own "result"; an item without an ID gets a fresh random one.
TEST(EventManager, OutArgumentsFromTheReply) {
  xidltest::HostProxy<EventManager> e(132, kCast);
  ASSERT_NE(e.api, nullptr);
  e.channel->Script(test::ReplyWith(Reply("CreateQueue", "<result>12</result>")));
  uint32_t id = 0;
  EXPECT_EQ(e.api->CreateQueue(1, id).GetCode(), 0u);
  EXPECT_EQ(id, 12u);

  e.channel->Script(test::ReplyWith(Reply("AbsorbQueue", "<result><list><item><Message>a</Message></item>"
                                                         "<item><Message>b</Message></item></list></result>")));
  std::list<Event> events(3);
  EXPECT_EQ(e.api->AbsorbQueue(1, events).GetCode(), 0u);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.front().Message, u"a");
  EXPECT_NE(events.front().ID, events.back().ID);
  EXPECT_NE(Common::GuidToString(events.front().ID), kNil);
  EXPECT_EQ(events.front().Category, 1u);

  for (const std::string& body : {std::string(""), std::string("<result/>")}) {
    e.channel->Script(test::ReplyWith(Reply("AbsorbQueue", body)));
    std::list<Event> kept(2);
    EXPECT_EQ(e.api->AbsorbQueue(1, kept).GetCode(), 0u);
    EXPECT_EQ(kept.size(), 2u) << body;
  }
}

TEST(EventRecord, DefaultsTraitsAndReading) {
  const Event a, b;
  EXPECT_NE(a.ID, b.ID);
  const std::string text = Common::GuidToString(a.ID);
  EXPECT_EQ(text[14], '4') << text;
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
  EXPECT_EQ(a.Category, 1u);
  EXPECT_EQ(a.Severity, 2u);
  xidltest::ExpectTypeTraits(&GetEventTraits, "EventManagement::Event");

  // Written and read back: the target's own random ID is replaced by the written one.
  Event written;
  written.Message = u"m";
  written.RawData = {1, 2};
  const std::string wire = xidltest::Written([&](auto& w) { WriteEvent(w, written); }, 1);
  const Event read = xidltest::ReadBody(xidltest::PacketBody(wire), Event{});
  EXPECT_EQ(read.ID, written.ID);
  EXPECT_EQ(read.RawData, written.RawData);

  // Only "Message": the rest keeps the target's values; the first of two equal keys wins; a map entry
  // without "second" ends the map with the entries before it.
  Event start;
  start.Severity = 9;
  const Event partial = xidltest::ReadBody(
      "<Message>only</Message><Context><map><item><first>k</first><second>1</second></item><item><first>k</first>"
      "<second>2</second></item><item><first>x</first></item><item><first>y</first><second>3</second></item>"
      "</map></Context>",
      start);
  EXPECT_EQ(partial.Message, u"only");
  EXPECT_EQ(partial.ID, start.ID);
  EXPECT_EQ(partial.Severity, 9u);
  EXPECT_EQ(partial.Context, (std::map<std::string, std::u16string>{{"k", u"1"}}));
}

// The first handler creates the queue and starts one absorbing call; each batch reaches every handler in
// order with one shared copy per event, then exactly one new call is pending.
TEST(EventSubscription, BatchReachesEveryHandlerAndTheNextCallIsIssued) {
  Events e;
  Recorder one, two;
  EXPECT_EQ(e.api->AddHandler(5, &one).GetCode(), 0u);
  EXPECT_EQ(e.Methods(), (std::vector<std::string>{"CreateQueue", "AbsorbQueue"}));
  EXPECT_EQ(e.channel->Packets()[0], Request("CreateQueue", "<type>5</type><result>0</result>"));
  EXPECT_EQ(e.channel->Packets()[1], Request("AbsorbQueue", "<id>1</id><result><list></list></result>"));
  EXPECT_EQ(e.api->AddHandler(5, &two).GetCode(), 0u);
  EXPECT_EQ(e.channel->Calls(), 2u);

  std::vector<std::pair<Recorder*, std::u16string>> order;
  std::mutex orderLock;
  for (Recorder* r : {&one, &two}) {
    r->inside = [&](Recorder& who, const Event& event) {
      std::lock_guard<std::mutex> hold(orderLock);
      order.emplace_back(&who, event.Message);
    };
  }
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"e1", "e2"})));
  EXPECT_EQ(order, (std::vector<std::pair<Recorder*, std::u16string>>{
                       {&one, u"e1"}, {&two, u"e1"}, {&one, u"e2"}, {&two, u"e2"}}));
  EXPECT_EQ(one.received[0].get(), two.received[0].get()) << "both handlers share the event";
  EXPECT_EQ(e.jobs.Waiting(), 1u);
  EXPECT_EQ(e.Methods().back(), "AbsorbQueue");
  EXPECT_EQ(e.channel->Calls(), 3u);
  EXPECT_EQ(e.channel->LastPacket(), Request("AbsorbQueue", "<id>1</id><result><list></list></result>"));

  // A failed call delivers nothing and issues the next at once.
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  ASSERT_TRUE(e.jobs.CompleteNext(xidltest::FailedReplyPacket("EventManager", "AbsorbQueue", failure,
                                                              "<result><list><item/></list></result>")));
  EXPECT_EQ(one.received.size(), 2u);
  EXPECT_EQ(e.jobs.Waiting(), 1u);
}

// A job goes once its notification has ended, with the next batch: while a batch is delivered the
// subscription holds the job that notifies it and at most the one before, however many batches went before,
// whether the host notifies on a thread of its own or inside SetHandler, on the thread that started the call.
TEST(EventSubscription, AJobGoesOnceItsNotificationHasEnded) {
  constexpr size_t kBatches = 4;
  for (const bool insideSetHandler : {false, true}) {
    SCOPED_TRACE(insideSetHandler ? "notified inside SetHandler" : "notified on the host's thread");
    Events e;
    Recorder h;
    h.inside = [&](Recorder& self, const Event&) {
      const size_t held = e.jobs.Live();
      EXPECT_LE(held, 2u) << "a job whose notification ended is still kept: " << held << " jobs held at batch "
                          << self.received.size();
    };
    if (insideSetHandler) {
      e.jobs.CompleteOnCallingThread(test::FakeJobs::kInSetHandler, kBatches,
                                     [](Binding::Request&) { return Absorbed({"e"}); });
    }
    ASSERT_EQ(e.api->AddHandler(5, &h).GetCode(), 0u);
    while (h.received.size() < kBatches) ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"e"})));
    EXPECT_EQ(h.received.size(), kBatches);
    EXPECT_LE(e.jobs.Live(), 2u) << "a job whose notification ended is still kept: " << e.jobs.Live()
                                 << " jobs held after " << kBatches << " batches";
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
  }
}

TEST(EventSubscription, RemovingTheLastHandlerCancelsAndDestroysTheQueue) {
  Events e;
  Recorder one, two;
  ASSERT_EQ(e.api->AddHandler(5, &one).GetCode(), 0u);
  ASSERT_EQ(e.api->AddHandler(5, &two).GetCode(), 0u);
  EXPECT_EQ(e.api->RemoveHandler(5, &one).GetCode(), 0u);
  EXPECT_EQ(e.channel->Calls(), 2u) << "handlers remain: nothing sent";
  EXPECT_EQ(e.api->RemoveHandler(5, &two).GetCode(), 0u);
  EXPECT_EQ(e.Methods(), (std::vector<std::string>{"CreateQueue", "AbsorbQueue", "CancelQueueAbsorbing",
                                                   "DestroyQueue"}));
  EXPECT_EQ(e.channel->Packets()[2], Request("CancelQueueAbsorbing", "<id>1</id>"));
  EXPECT_EQ(e.channel->Packets()[3], Request("DestroyQueue", "<id>1</id>"));
  EXPECT_EQ(IPCClientStub_CallCount(), 2u);
  EXPECT_EQ(IPCClientStub_LastCall().timeout, 500u);
  EXPECT_EQ(e.jobs.Cancelled(), 1u);
  EXPECT_EQ(e.jobs.Live(), 0u);
  // Gone: nothing more is sent, for it or for a type never subscribed.
  EXPECT_EQ(e.api->RemoveHandler(5, &two).GetCode(), 0u);
  EXPECT_EQ(e.api->RemoveHandler(6, &two).GetCode(), 0u);
  EXPECT_EQ(e.channel->Calls(), 4u);
  EXPECT_FALSE(e.jobs.CompleteNext(Absorbed({"late"})));
  EXPECT_TRUE(two.received.empty());
}

TEST(EventSubscription, DuplicateRegistrationAndFailedQueue) {
  Events e;
  Recorder one;
  ASSERT_EQ(e.api->AddHandler(5, &one).GetCode(), 0u);
  ASSERT_EQ(e.api->AddHandler(5, &one).GetCode(), 0u);
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"x"})));
  EXPECT_EQ(one.Messages(), (std::vector<std::u16string>{u"x", u"x"}));
  EXPECT_EQ(e.api->RemoveHandler(5, &one).GetCode(), 0u);
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"y"})));
  EXPECT_EQ(one.Messages().size(), 3u) << "one registration is left";

  const Common::Error failure(0x4000E, Common::SourceLocation{});
  e.channel->Script(test::ReplyWith(xidltest::FailedReplyPacket("EventManager", "CreateQueue", failure, ""),
                                         failure));
  Recorder other;
  EXPECT_EQ(e.api->AddHandler(8, &other).GetCode(), 0x4000Eu);
  const size_t calls = e.channel->Calls();
  EXPECT_EQ(e.api->AddHandler(8, &other).GetCode(), 0u);
  EXPECT_EQ(e.Methods()[calls], "CreateQueue") << "a later AddHandler tries again";
  EXPECT_EQ(e.api->AddHandler(9, nullptr).GetCode(), kEventProxyShutDown) << "no handler: refused";
}

TEST(EventSubscription, ShutdownStopsInAscendingTypeOrder) {
  Events e;
  Recorder one;
  ASSERT_EQ(e.api->AddHandler(7, &one).GetCode(), 0u);  // queue 1
  ASSERT_EQ(e.api->AddHandler(3, &one).GetCode(), 0u);  // queue 2
  e.component->Stop();
  const std::vector<std::string> packets = e.channel->Packets();
  ASSERT_EQ(packets.size(), 8u);
  EXPECT_EQ(packets[4], Request("CancelQueueAbsorbing", "<id>2</id>"));
  EXPECT_EQ(packets[5], Request("DestroyQueue", "<id>2</id>"));
  EXPECT_EQ(packets[6], Request("CancelQueueAbsorbing", "<id>1</id>"));
  EXPECT_EQ(packets[7], Request("DestroyQueue", "<id>1</id>"));
  EXPECT_EQ(e.jobs.Live(), 0u);
  EXPECT_EQ(e.api->AddHandler(7, &one).GetCode(), kEventProxyShutDown);
  EXPECT_EQ(e.api->RemoveHandler(7, &one).GetCode(), 0u);
}

TEST(EventManager, FetchEventsDeliversWhatOneCallAbsorbs) {
  xidltest::HostProxy<EventManager> e(132, kCast);
  ASSERT_NE(e.api, nullptr);
  Recorder one;
  e.channel->Script(test::ReplyWith(Absorbed({"a", "b"})));
  EXPECT_EQ(e.api->FetchEvents(4, &one).GetCode(), 0u);
  EXPECT_EQ(one.Messages(), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(e.channel->LastPacket(), Request("AbsorbQueue", "<id>4</id><result><list></list></result>"));
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  e.channel->Script(test::ReplyWith(
      xidltest::FailedReplyPacket("EventManager", "AbsorbQueue", failure, "<result><list><item/></list></result>"),
      failure));
  EXPECT_EQ(e.api->FetchEvents(4, &one).GetCode(), 0x4000Eu);
  EXPECT_EQ(one.Messages().size(), 2u);
}

// A throwing handler ends its batch: later handlers and events get nothing, no call is issued, and the
// subscription can still be removed and the proxy destroyed.
TEST(EventSubscription, ThrowingHandlerEndsTheBatchAndLeavesNothingLocked) {
  Events e;
  Recorder thrower, after;
  thrower.inside = [](Recorder&, const Event&) { throw Common::Error(0x4000E, Common::SourceLocation{}); };
  ASSERT_EQ(e.api->AddHandler(5, &thrower).GetCode(), 0u);
  ASSERT_EQ(e.api->AddHandler(5, &after).GetCode(), 0u);
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"a", "b"})));
  EXPECT_EQ(e.jobs.HandlerExceptions(), 1u);
  EXPECT_EQ(thrower.received.size(), 1u);
  EXPECT_TRUE(after.received.empty());
  EXPECT_EQ(e.jobs.Waiting(), 0u);
  EXPECT_EQ(e.channel->Calls(), 2u);
  Recorder late;
  EXPECT_EQ(e.api->AddHandler(5, &late).GetCode(), 0u) << "the dispatcher's lock is free";
  EXPECT_EQ(e.api->RemoveHandler(5, &thrower).GetCode(), 0u);
  EXPECT_EQ(e.api->RemoveHandler(5, &after).GetCode(), 0u);
  EXPECT_EQ(e.api->RemoveHandler(5, &late).GetCode(), 0u);
  EXPECT_EQ(e.Methods().back(), "DestroyQueue");
}

// Inside a delivery a handler may remove itself (it gets nothing more, even in that batch) or add another
// (which gets the batch's next event); removing the last handler from inside stops the subscription.
TEST(EventSubscription, HandlersChangedFromInsideADelivery) {
  Events e;
  Recorder leaving, staying, joining;
  EventManager& api = *e.api;
  leaving.inside = [&](Recorder& self, const Event&) { EXPECT_EQ(api.RemoveHandler(5, &self).GetCode(), 0u); };
  staying.inside = [&](Recorder& self, const Event& event) {
    if (event.Message == u"e1") {
      EXPECT_EQ(api.AddHandler(5, &joining).GetCode(), 0u);
    }
    if (event.Message == u"last") {
      EXPECT_EQ(api.RemoveHandler(5, &self).GetCode(), 0u);
    }
  };
  ASSERT_EQ(api.AddHandler(5, &leaving).GetCode(), 0u);
  ASSERT_EQ(api.AddHandler(5, &staying).GetCode(), 0u);
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"e1", "e2"})));
  EXPECT_EQ(leaving.Messages(), (std::vector<std::u16string>{u"e1"}));
  EXPECT_EQ(staying.Messages(), (std::vector<std::u16string>{u"e1", u"e2"}));
  EXPECT_EQ(joining.Messages(), (std::vector<std::u16string>{u"e2"}));
  ASSERT_EQ(api.RemoveHandler(5, &joining).GetCode(), 0u);
  ASSERT_TRUE(e.jobs.CompleteNext(Absorbed({"last", "after"})));
  EXPECT_EQ(staying.Messages().back(), u"last");
  EXPECT_EQ(e.Methods().back(), "DestroyQueue");
  EXPECT_EQ(e.jobs.Waiting(), 0u);
  // The job that was notifying outlives its notification and goes with the proxy's next operation.
  EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
  EXPECT_EQ(e.jobs.Live(), 1u);
  EXPECT_EQ(api.RemoveHandler(6, &staying).GetCode(), 0u);
  EXPECT_EQ(e.jobs.Live(), 0u);
}

}  // namespace
