// The service-process controller (component 301) and launcher (component 528) end to end through the
// library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/service_process_common.h"

namespace {

using namespace ServiceProcess;

constexpr char kControllerCast[] = "PN14ServiceProcess10ControllerE";
constexpr char kLauncherCast[] = "PN14ServiceProcess15LauncherVantrelE";

struct Launcher : xidltest::HostProxy<LauncherVantrel> {
  Launcher() : HostProxy(528, kLauncherCast) {}
};

const char kDword[] = "<traits><trait  name=\"serialize_as\" type=\"StringValue\">dword</trait></traits>";

TEST(ServiceProcess, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&Controller::Touch), 2u);
  EXPECT_EQ(SlotOf(&LauncherVantrel::SpawnProcess), 2u);
  EXPECT_EQ(SlotOf(&LauncherVantrel::ReleaseProcess), 3u);
}

TEST(ServiceProcess, RequestOfEveryMethod) {
  xidltest::ExpectRequests<Controller>({301, "Controller", 2}, kControllerCast,
                                       {{1, "Touch", 1, [](Controller& m) { return m.Touch(); }, ""}});
  xidltest::ExpectRequests<LauncherVantrel>(
      {528, "LauncherVantrel", 2}, kLauncherCast,
      {
          {1, "SpawnProcess", 1,
           [](LauncherVantrel& m) {
             ProcessInfo info;
             return m.SpawnProcess(ProcessSpec{}, info);
           },
           std::string("<spec><AddonsToUse></AddonsToUse><Priority>2</Priority><BitDepth>0") + kDword +
               "</BitDepth><RunAsCurrentUser>0</RunAsCurrentUser></spec>"
               "<processInfo><Pid>0</Pid><ConnectionString></ConnectionString></processInfo>"},
          {1, "SpawnProcess", 1,
           [](LauncherVantrel& m) {
             ProcessInfo info{77, "pipe://svc-7"};
             return m.SpawnProcess(ProcessSpec{u"addon;x", 5, 64, true}, info);
           },
           std::string("<spec><AddonsToUse>addon;x</AddonsToUse><Priority>5</Priority><BitDepth>64") + kDword +
               "</BitDepth><RunAsCurrentUser>1</RunAsCurrentUser></spec>"
               "<processInfo><Pid>77</Pid><ConnectionString>pipe://svc-7</ConnectionString></processInfo>"},
          {2, "ReleaseProcess", 1, [](LauncherVantrel& m) { return m.ReleaseProcess(4242); }, "<pid>4242</pid>"},
      });
}

TEST(ServiceProcess, ProcessInfoFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    ProcessInfo after;
  };
  const Case cases[] = {
      {"both fields", "<processInfo><Pid>9</Pid><ConnectionString>tcp://h:1</ConnectionString></processInfo>",
       {9, "tcp://h:1"}},
      {"no ConnectionString: kept", "<processInfo><Pid>9</Pid></processInfo>", {9, "old"}},
      {"no processInfo: unchanged", "<spec/>", {1, "old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Launcher l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(test::ReplyPacket("LauncherVantrel", "SpawnProcess", c.body)));
    ProcessInfo info{1, "old"};
    EXPECT_EQ(l.api->SpawnProcess(ProcessSpec{}, info).GetCode(), 0u);
    EXPECT_EQ(info.Pid, c.after.Pid);
    EXPECT_EQ(info.ConnectionString, c.after.ConnectionString);
  }
}

TEST(ServiceProcess, ReleaseProcessReadsOnlyTheResult) {
  Launcher l;
  xidltest::ExpectCallFailsWithTheReplyResult<LauncherVantrel>(l, "LauncherVantrel", "ReleaseProcess", "<pid>1</pid>",
                                                              [](LauncherVantrel& m) { return m.ReleaseProcess(5); });
}

}  // namespace
