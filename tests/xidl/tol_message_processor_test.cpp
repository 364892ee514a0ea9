// The activity message processor (component 304) end to end through the library and the fake host, and
// the writers of its command and control messages.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_checks.h"
#include "xidl/tol_message_processor_common.h"
#include "xidl/type_checkin.h"

namespace {

using namespace Tol;
using xidltest::SharedUnit;
using xidltest::Shared;
using xidltest::Traits;
using xidltest::UnitWire;

using Processor = xidltest::HostProxy<MessageProcessor>;

const char kZero[] = "00000000-0000-0000-0000-000000000000";
// All five ids differ, so two swapped fields cannot produce the expected text. kReplied appears
// only in replies, never in a request.
const Common::Guid kCommand("11111111-2222-3333-4444-555555555555");
const Common::Guid kMachine("22222222-3333-4444-5555-666666666666");
const Common::Guid kProcess("33333333-4444-5555-6666-777777777777");
const Common::Guid kActivity("44444444-5555-6666-7777-888888888888");
const Common::Guid kReplied("55555555-6666-7777-8888-999999999999");

// Gives every field of the message a value of its own. The two units are parameters and may be
// null, so callers can cover both wire forms of a unit.
CommandMessage FullCommand(const SharedUnit& argument, const SharedUnit& environment) {
  CommandMessage m;
  m.ID = u"job-7";
  m.Command = kCommand;
  m.Argument = argument;
  m.Origin = Core::Optional<ActivityOrigin>(ActivityOrigin{kProcess, kActivity});
  m.Environment = environment;
  m.TargetMachine = kMachine;
  m.ForceQueue = "urgent";
  return m;
}

// The command message's wire form; `originVersion` is the attribute of the origin's "value".
std::string CommandWire(const SharedUnit& argument, const SharedUnit& environment, const std::string& originVersion) {
  // The ids, "job-7" and "urgent" repeat what FullCommand sets, so the two functions must be
  // changed together. The wire order is not the order of the assignments there: ID comes after
  // Environment. A non-empty originVersion needs its leading space, as it is appended directly to
  // the tag name.
  return "<Command>11111111-2222-3333-4444-555555555555</Command><Argument>" + UnitWire(argument) +
         "</Argument><Origin><optional_type><is_null>0</is_null><value" + originVersion +
         "><ParentProcess>33333333-4444-5555-6666-777777777777</ParentProcess>"
         "<ParentActivity>44444444-5555-6666-7777-888888888888</ParentActivity>" +
         Traits("Tol::ActivityOrigin") + "</value></optional_type></Origin><Environment>" + UnitWire(environment) +
         "</Environment><ID>job-7</ID><TargetMachine>22222222-3333-4444-5555-666666666666</TargetMachine>"
         "<ForceQueue>urgent</ForceQueue>";
}

// What a default message must write: zero ids, a null origin that is only its is_null mark, and
// the no-unit form for both units. No field is left out for being empty.
const std::string kDefaultCommandWire = std::string("<Command>") + kZero + "</Command><Argument>" +
                                        xidltest::kNoUnit +
                                        "</Argument><Origin><optional_type><is_null>1</is_null></optional_type>"
                                        "</Origin><Environment>" + xidltest::kNoUnit + "</Environment><ID></ID>"
                                        "<TargetMachine>" + kZero + "</TargetMachine><ForceQueue></ForceQueue>";

// The solution may be null, in which case UnitWire supplies the no-unit form. The decision's
// traits belong inside Operation, before its closing tag. As with the origin, operationVersion
// brings its own leading space or is empty.
std::string ControlWire(const char* subject, uint32_t action, const SharedUnit& solution,
                        const std::string& operationVersion, const char* machine) {
  return std::string("<Subject>") + subject + "</Subject><Operation" + operationVersion + "><Action>" +
         std::to_string(action) + "</Action><Solution>" + UnitWire(solution) + "</Solution>" +
         Traits("Tol::Decision") + "</Operation><TargetMachine>" + machine + "</TargetMachine>";
}

TEST(TolMessageProcessor, Slots) {
  using xidltest::SlotOf;
  // Two table entries precede the operations here, so Process sits at 2 although its request
  // number below is 1.
  EXPECT_EQ(SlotOf(&MessageProcessor::Process), 2u);
  EXPECT_EQ(SlotOf(&MessageProcessor::Control), 3u);
}

TEST(TolMessageProcessor, RequestOfEveryMethod) {
  // The units are built once, outside the rows, because each is needed twice: in the message that
  // is sent and in the text expected for it.
  const SharedUnit argument = Shared(portest::Composite("path", portest::Str(u"/var/x"), "size", portest::U64(3)));
  const SharedUnit environment = Shared(portest::Str(u"env"));
  const SharedUnit solution = Shared(portest::U32(9));
  xidltest::ExpectRequests<MessageProcessor>({
      {1, "Process", 1,
       [&](MessageProcessor& m) {
         // The activity travels both ways: the caller's value is part of the request, and the
         // reply may overwrite it. Hence a default Guid is sent as zeros in the next row and not
         // omitted.
         Common::Guid activity = kActivity;
         return m.Process(FullCommand(argument, environment), activity);
       },
       "<message>" + CommandWire(argument, environment, " version=\"1\"") +
           "</message><activity>44444444-5555-6666-7777-888888888888</activity>"},
      {1, "Process", 1,
       [](MessageProcessor& m) {
         Common::Guid activity;
         return m.Process(CommandMessage{}, activity);
       },
       "<message>" + kDefaultCommandWire + "</message><activity>" + kZero + "</activity>"},
      {2, "Control", 1,
       [&](MessageProcessor& m) {
         ControlMessage c;
         c.Subject = kCommand;
         c.Operation.Action = 4;
         c.Operation.Solution = solution;
         c.TargetMachine = kMachine;
         return m.Control(c);
       },
       "<message>" +
           ControlWire("11111111-2222-3333-4444-555555555555", 4, solution, " version=\"5\"",
                       "22222222-3333-4444-5555-666666666666") +
           "</message>"},
      {2, "Control", 1, [](MessageProcessor& m) { return m.Control(ControlMessage{}); },
       "<message>" + ControlWire(kZero, 1, nullptr, " version=\"5\"", kZero) + "</message>"},
  });
}

// The caller's message is copied into the request: changing it afterwards changes nothing sent.
TEST(TolMessageProcessor, TheRequestOwnsACopyOfTheMessage) {
  Processor p;
  ASSERT_NE(p.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(Processor::Reply("Control", ""));
  // Makes the fake channel hold on to the request after the call has returned, so that it can be
  // written a second time below.
  answer.keepRequest = true;
  p.channel->Script(answer);
  ControlMessage c;
  c.Subject = kCommand;
  EXPECT_EQ(p.api->Control(c).GetCode(), 0u);
  // Both changes come after the call. If the request merely referred to the caller's message, the
  // second writing would show kMachine and action 8 in place of kCommand and the default action 1.
  c.Subject = kMachine;
  c.Operation.Action = 8;
  // Guards the index 0 used next: without a kept request the test ends here.
  ASSERT_EQ(p.channel->Kept().size(), 1u);
  const std::string again = xidltest::Written([&](Serialization::Serializer& s) { p.channel->Kept()[0]->Write(s); });
  EXPECT_EQ(again, Processor::Request("Control", "<message>" +
                                                     ControlWire("11111111-2222-3333-4444-555555555555", 1,
                                                                 nullptr, " version=\"5\"", kZero) +
                                                     "</message>"));
}

TEST(TolMessageProcessor, ProcessReadsTheActivityByName) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  // The same activity element serves the successful rows and the error row. In the latter it is
  // present and well formed, so the caller's value can only survive because the error result stops
  // the reading.
  const std::string replied = "<activity>55555555-6666-7777-8888-999999999999</activity>";
  // Each row gives a reply, the expected error and the expected activity. The call starts from
  // kActivity, so kReplied in a row means the value was read and kActivity that it was kept.
  xidltest::ExpectOutArgumentFromReplies<MessageProcessor, Common::Guid>(
      kActivity,
      {
          {"activity follows result", Processor::Reply("Process", replied), {}, kReplied},
          {"other elements first: found by name",
           Processor::Reply("Process", "<message/><other>1</other>" + replied), {}, kReplied},
          {"no activity: kept", Processor::Reply("Process", "<other/>"), {}, kActivity},
          {"malformed activity: kept", Processor::Reply("Process", "<activity>not a guid</activity>"), {}, kActivity},
          {"error result: not read", xidltest::FailedReplyPacket("MessageProcessor", "Process", failure, replied),
           failure, kActivity},
      },
      [](MessageProcessor& m, Common::Guid& activity) { return m.Process(CommandMessage{}, activity); });
}

TEST(TolMessageProcessor, ControlReadsNothingButTheResult) {
  Processor p;
  ASSERT_NE(p.api, nullptr);
  // The reply holds a message whose Subject is no GUID. Control has no out argument, so the
  // element is ignored and the call still returns 0.
  p.channel->Script(test::ReplyWith(Processor::Reply("Control", "<message><Subject>junk</Subject></message>")));
  EXPECT_EQ(p.api->Control(ControlMessage{}).GetCode(), 0u);

  Processor failing;
  xidltest::ExpectCallFailsWithTheReplyResult<MessageProcessor>(
      failing, "MessageProcessor", "Control", "", [](MessageProcessor& m) { return m.Control(ControlMessage{}); });
}

TEST(TolMessages, TraitListsAndVersionSwitches) {
  xidltest::ExpectTypeTraits(&GetCommandMessageTraits, "Tol::CommandMessage");
  xidltest::ExpectTypeTraits(&GetDecisionTraits, "Tol::Decision");
  xidltest::ExpectTypeTraits(&GetControlMessageTraits, "Tol::ControlMessage");

  const SharedUnit unit = Shared(portest::Str(u"u"));
  // One unit is present and the other null, so both forms are checked in the same message.
  const auto command = [&](Serialization::Serializer& s) { WriteCommandMessage(s, FullCommand(unit, nullptr)); };
  // The origin's value carries its module version only when it switches the writer to it.
  EXPECT_EQ(xidltest::Written(command, 5), xidltest::Packet(CommandWire(unit, nullptr, " version=\"1\"")));
  // The version switch works downwards too: a writer at 5 has to announce the origin's version 1,
  // while a writer already at 1 adds no attribute.
  EXPECT_EQ(xidltest::Written(command, 1), xidltest::Packet(CommandWire(unit, nullptr, "")));

  const auto control = [](Serialization::Serializer& s) { WriteControlMessage(s, ControlMessage{}); };
  // The decision's version is 5, so here the attribute is missing at 5 and present at 2, the
  // opposite of the origin's case at 5.
  EXPECT_EQ(xidltest::Written(control, 5), xidltest::Packet(ControlWire(kZero, 1, nullptr, "", kZero)));
  EXPECT_EQ(xidltest::Written(control, 2), xidltest::Packet(ControlWire(kZero, 1, nullptr, " version=\"5\"", kZero)));

  // Written on its own, the decision has no traits; they appear only when it is nested in a
  // control message.
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteDecision(s, Decision{}); }),
            xidltest::Packet(std::string("<Action>1</Action><Solution>") + xidltest::kNoUnit + "</Solution>"));
}

// Copies share their units: both write the same content.
TEST(TolMessages, CopiesShareTheirUnits) {
  // One unit serves as both Argument and Environment, so it is shared within a message as well as
  // between the two copies.
  const SharedUnit unit = Shared(portest::Str(u"shared"));
  const CommandMessage first = FullCommand(unit, unit);
  const CommandMessage second = first;
  EXPECT_EQ(second.Argument, first.Argument);
  const auto write = [](const CommandMessage& m) {
    return xidltest::Written([&](Serialization::Serializer& s) { WriteCommandMessage(s, m); });
  };
  // Whichever message is written first, the other must still find its units intact, so writing may
  // not consume or alter a shared unit.
  EXPECT_EQ(write(first), write(second));
}

}  // namespace
