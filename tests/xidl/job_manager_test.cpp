// The job manager (component 143) end to end through the library and the fake host, and the job records,
// filters, resume parameters and job event payloads.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/job_common.h"

namespace {

using namespace JobManagement;
using xidltest::Packet;
using xidltest::Traits;

const Common::Guid kJob("0000000A-0000-0000-0000-000000000001");
const Common::Guid kTask("0000000B-0000-0000-0000-000000000002");
const Common::Guid kMachine("0000000C-0000-0000-0000-000000000003");
const std::string kNil = "00000000-0000-0000-0000-000000000000";
const std::string kPrimaryKey = "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";

using Jobs = xidltest::HostProxy<JobManager>;

Core::Progress Stamped(int64_t at) {
  Core::Progress progress;
  progress.SetTimestamp(at);
  return progress;
}

CentralizedJobInfo Record() {
  CentralizedJobInfo info;
  info.ID = kJob;
  info.Status = 3;
  info.PausingReason = {{"b", u"2"}, {"a", u"1"}};
  info.TaskID = kTask;
  info.WhenStarted = -5;
  info.Progress = 0.5;
  info.Owner.Name = u"ann";
  info.MachineID = kMachine;
  info.ProgressEx = Stamped(1700000000);
  return info;
}

std::string ProgressBody(const char* name, int64_t at, const std::string& version) {
  return std::string("<") + name + version + "><Total>0</Total><Current>0</Current><Message></Message>"
         "<ApplicationData></ApplicationData><Timestamp>" + std::to_string(at) + "</Timestamp>" +
         Traits("Core::Progress") + "</" + name + ">";
}

std::string OwnerBody(const std::string& name) {
  return "<Owner version=\"3\"><Name>" + name + "</Name><UID></UID><HasAdminPrivileges><optional_type><is_null>1"
         "</is_null></optional_type></HasAdminPrivileges><ProfileID>" + kNil + "</ProfileID>" + Traits("Core::User") +
         "</Owner>";
}

// Record() written from a serializer at version 2: MachineID between Owner and ProgressEx.
std::string RecordBody() {
  return "<ID>" + Common::GuidToString(kJob) + kPrimaryKey + "</ID><Status>3</Status><PausingReason><map>"
         "<item><first>a</first><second>1</second></item><item><first>b</first><second>2</second></item></map>"
         "</PausingReason><TaskID>" + Common::GuidToString(kTask) + "</TaskID><WhenStarted>-5</WhenStarted>"
         "<WhenPaused>0</WhenPaused><WhenFinished>0</WhenFinished><Progress>0.5</Progress>" + OwnerBody("ann") +
         "<MachineID>" + Common::GuidToString(kMachine) + "</MachineID>" +
         ProgressBody("ProgressEx", 1700000000, " version=\"1\"") + "<Cookies><map></map></Cookies>";
}

TEST(JobManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&JobManager::GetIDs), 2u);
  EXPECT_EQ(SlotOf(&JobManager::Resume), 5u);
}

// Both list references travel with the caller's current entries; each job record's "item" switches to 2.
TEST(JobManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<JobManager>(
      {
          {1, "GetIDs", 1,
           [](JobManager& m) {
             JobFilter filter{1600000000, 4, kTask, {"k2", "k1"}};
             std::list<Common::Guid> result{kJob};
             return m.GetIDs(filter, result);
           },
           "<filter><CreationDate>1600000000</CreationDate><Status>4</Status><TaskID>" +
               Common::GuidToString(kTask) + "</TaskID><Keys><list><item>k2</item><item>k1</item></list></Keys>"
               "</filter><result><list><item>" + Common::GuidToString(kJob) + "</item></list></result>"},
          {2, "GetList", 1,
           [](JobManager& m) {
             std::list<CentralizedJobInfo> result{Record()};
             return m.GetList({kJob, kTask}, result);
           },
           "<ids><list><item>" + Common::GuidToString(kJob) + "</item><item>" + Common::GuidToString(kTask) +
               "</item></list></ids><result><list><item version=\"2\">" + RecordBody() +
               Traits("JobManagement::CentralizedJobInfo") + "</item></list></result>"},
          {3, "Cancel", 1, [](JobManager& m) { return m.Cancel(kJob, true); },
           "<jobID>" + Common::GuidToString(kJob) + "</jobID><waitForCancel>1</waitForCancel>"},
          {4, "Resume", 1,
           [](JobManager& m) { return m.Resume(kJob, ResumeParameters{RESUME_CANCEL, {{"why", u"user"}}}); },
           "<jobID>" + Common::GuidToString(kJob) + "</jobID><parameters><Option><ResumeOptions>RESUME_CANCEL"
           "</ResumeOptions></Option><NamedParameters><map><item><first>why</first><second>user</second></item>"
           "</map></NamedParameters></parameters>"},
      });
}

TEST(JobManager, IdsFromTheReply) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  const std::string three = "<item>" + Common::GuidToString(kJob) + "</item><item>" + Common::GuidToString(kTask) +
                            "</item><item>" + Common::GuidToString(kMachine) + "</item>";
  using Ids = std::list<Common::Guid>;
  xidltest::ExpectOutArgumentFromReplies<JobManager, Ids, size_t>(
      Ids{kJob},
      {
          {"three items, then another element", Jobs::Reply("GetIDs", "<result><list>" + three + "<x/><item>" +
                                                                          kNil + "</item></list></result>"),
           {}, 3},
          {"empty list", Jobs::Reply("GetIDs", "<result><list/></result>"), {}, 0},
          {"no out-argument", Jobs::Reply("GetIDs", ""), {}, 1},
          {"no list", Jobs::Reply("GetIDs", "<result/>"), {}, 1},
          {"error result", xidltest::FailedReplyPacket("JobManager", "GetIDs", failure, "<result><list/></result>"),
           failure, 1},
      },
      [](JobManager& m, Ids& ids) { return m.GetIDs(JobFilter{}, ids); }, [](const Ids& ids) { return ids.size(); });
}

// A record read back from the reply, in order or not; a field the item lacks keeps the new record's default.
TEST(JobManager, RecordsFromTheReply) {
  Jobs j;
  ASSERT_NE(j.api, nullptr);
  const std::string reordered = "<Cookies><map><item><first>c</first><second>v</second></item><item><first>c"
                                "</first><second>w</second></item></map></Cookies><MachineID>" +
                                Common::GuidToString(kMachine) + "</MachineID><Status>9</Status>";
  j.channel->Script(test::ReplyWith(
      Jobs::Reply("GetList", "<result><list><item>" + RecordBody() + "</item><item>" + reordered + "</item></list>"
                             "</result>")));
  std::list<CentralizedJobInfo> records{CentralizedJobInfo{}};
  EXPECT_EQ(j.api->GetList({}, records).GetCode(), 0u);
  ASSERT_EQ(records.size(), 2u);
  const CentralizedJobInfo& first = records.front();
  EXPECT_EQ(first.ID, kJob);
  EXPECT_EQ(first.MachineID, kMachine);
  EXPECT_EQ(first.PausingReason.at("b"), u"2");
  EXPECT_EQ(first.Owner.Name, u"ann");
  EXPECT_DOUBLE_EQ(first.Progress, 0.5);
  EXPECT_EQ(first.ProgressEx.GetTimestamp(), 1700000000);
  const CentralizedJobInfo& second = records.back();
  EXPECT_EQ(second.Status, 9u);
  EXPECT_EQ(second.MachineID, kMachine);
  EXPECT_EQ(second.Cookies.size(), 1u);
  EXPECT_EQ(second.Cookies.at("c"), u"v") << "the first of two equal keys wins";
  EXPECT_EQ(second.ID, Common::Guid(kNil.c_str()));
}

// A map item without "second" ends the map with the entries before it; the later fields are still read.
TEST(JobTypes, MapEndsAtABrokenItem) {
  const CentralizedJobInfo read = xidltest::ReadBody(
      "<PausingReason><map><item><first>a</first><second>1</second></item><item><first>b</first></item>"
      "<item><first>c</first><second>3</second></item></map></PausingReason><Status>6</Status>",
      CentralizedJobInfo{});
  EXPECT_EQ(read.PausingReason.size(), 1u);
  EXPECT_EQ(read.Status, 6u);
  const CentralizedJobInfo kept = xidltest::ReadBody("<Status>1</Status>", Record());
  EXPECT_EQ(kept.PausingReason.size(), 2u) << "no PausingReason: kept";
}

// The event payloads carry no field traits, although some have an "ID"; nested records switch versions.
TEST(JobTypes, PayloadsAndVersions) {
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteJobSetStatusEventData(w, JobSetStatusEventData{kJob, 2}); }),
            Packet("<ID>" + Common::GuidToString(kJob) + "</ID><Status>2</Status>"));
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteJobProgressEventData(w, {kJob, Stamped(12)}); }, 1),
            Packet("<ID>" + Common::GuidToString(kJob) + "</ID>" + ProgressBody("Progress", 12, "")));
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteLocalJobInfo(w, LocalJobInfo{}); }, 2).find("<MachineID>"),
            std::string::npos);
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteJobFilter(w, JobFilter{}); }, 2),
            Packet("<CreationDate>0</CreationDate><Status>0</Status><TaskID>" + kNil +
                   "</TaskID><Keys><list></list></Keys>"));
  JobEventData event;
  event.Info = Record();
  EXPECT_EQ(xidltest::Written([&](auto& w) { WriteJobEventData(w, event); }, 1),
            Packet("<Info version=\"2\">" + RecordBody() + Traits("JobManagement::CentralizedJobInfo") + "</Info>"));
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteResumeParameters(w, ResumeParameters{static_cast<ResumeOptions>(5), {}}); }),
            Packet("<Option><ResumeOptions>5</ResumeOptions></Option><NamedParameters><map></map></NamedParameters>"));
}

TEST(JobTypes, TraitLists) {
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&GetLocalJobInfoTraits, "JobManagement::LocalJobInfo"},
      {&GetCentralizedJobInfoTraits, "JobManagement::CentralizedJobInfo"},
      {&GetTimeFilterTraits, "JobManagement::TimeFilter"},
      {&GetJobFilterTraits, "JobManagement::JobFilter"},
      {&GetResumeParametersTraits, "JobManagement::ResumeParameters"},
      {&GetJobMessageEventDataTraits, "JobManagement::JobMessageEventData"},
      {&GetJobCreateEventDataTraits, "JobManagement::JobCreateEventData"},
      {&GetJobEventDataTraits, "JobManagement::JobEventData"},
      {&GetJobSetStatusEventDataTraits, "JobManagement::JobSetStatusEventData"},
      {&GetJobProgressEventDataTraits, "JobManagement::JobProgressEventData"},
  };
  for (const auto& [accessor, name] : lists) xidltest::ExpectTypeTraits(accessor, name);
}

}  // namespace
