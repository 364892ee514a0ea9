// The ESXi backup manager (component 458) end to end through the library and the fake host, with its
// parameters and result.
#include <gtest/gtest.h>

#include "configuration_wire.h"
#include "family_checks.h"
#include "xidl/esxi_backup_common.h"

namespace {

using xidltest::Packet;
using xidltest::Credentials;
using xidltest::Traits;

// ---- Backup -------------------------------------------------------------------------------------------

namespace esxib = BackupManagement;

// The Itanium-mangled name of a pointer to BackupManagement::EsxiBackupManager: P for the pointer,
// N to E around the nested name, each part led by its length (16 for BackupManagement, 17 for
// EsxiBackupManager). Renaming the namespace or the class changes this string too.
constexpr char kBackupCast[] = "PN16BackupManagement17EsxiBackupManagerE";

// FullParametersWire() repeats these values by hand, so the two change together. The archive
// protection and the retention rules stay at their defaults, which the expected text spells out as
// well.
esxib::EsxiBackupParameters FullParameters() {
  esxib::EsxiBackupParameters p;
  p.TargetServer = u"esx.example";
  p.ServerCredentials = {u"root", u"pw"};
  p.ArchiveName = u"nightly";
  p.LocationUri = u"bsp://vault";
  // A set optional is written with is_null 0 and a value element; the default one in
  // DefaultsAndVersions gives is_null 1 and no value.
  p.LocationCredentials = Core::Optional<Common::Credentials>(Common::Credentials{u"lu", u"lp"});
  p.Options.Compression = 3;
  // The largest 64-bit unsigned value, 2^64 - 1: a writer that went through a signed type would
  // print -1 instead.
  p.Options.SplitSize = 18446744073709551615ull;
  p.Options.FTPActiveMode = true;
  p.ValidateAfterBackup = true;
  p.ArchiveDisplayName = u"Nightly";
  return p;
}

// The default retention rules as written inside their element, which switches the writer to 55: their
// limits find it at 55 already.
std::string DefaultRetentionRulesFields() {
  // No version attribute is written here because the enclosing element has already switched the
  // writer to 55. The type's traits follow the fields, inside the element.
  auto limit = [](const std::string& element, int type, int value) {
    return "<" + element + "><Type>" + std::to_string(type) + "</Type><Value>" + std::to_string(value) + "</Value>" +
           Traits("ConfigurationManagement::RetentionLimit") + "</" + element + ">";
  };
  // The pieces stand in the order the writer emits them, and the text is compared as a whole.
  // MaxChainWithoutFull occurs twice, once under NoCleanup and once under SimpleCleanup, both
  // times with type 1 and value 30.
  return "<Type>0</Type><NoCleanup>" + limit("MaxChainWithoutFull", 1, 30) +
         Traits("ConfigurationManagement::NoCleanupRetentionRules") + "</NoCleanup><SimpleCleanup>" +
         limit("BackupsToKeep", 1, 30) + limit("MaxChainWithoutFull", 1, 30) +
         Traits("ConfigurationManagement::SimpleCleanupRetentionRules") +
         "</SimpleCleanup><Gfs><DayStart>0</DayStart><WeekStart>1</WeekStart>" + limit("DailyBackupsToKeep", 1, 5) +
         limit("WeeklyBackupsToKeep", 2, 1) + limit("MonthlyBackupsToKeep", 3, 1) +
         Traits("ConfigurationManagement::GfsRetentionRules") + "</Gfs><NeverDeleteLastBackup>1</NeverDeleteLastBackup>";
}

// FullParameters() written from a serializer at a version other than 2.
std::string FullParametersWire() {
  // A version switch lasts only as long as its element. Options goes to 2 and ArchiveProtection
  // inside it to 55, yet RetentionParameters, which comes after both, has to state 55 again.
  return "<TargetServer>esx.example</TargetServer>" + Credentials("ServerCredentials", "root", "pw", true) +
         "<ArchiveName>nightly</ArchiveName><LocationUri>bsp://vault</LocationUri><LocationCredentials>"
         "<optional_type><is_null>0</is_null>" + Credentials("value", "lu", "lp", true) +
         "</optional_type></LocationCredentials><Options version=\"2\"><ArchiveProtection version=\"55\">" +
         configwire::DefaultArchiveProtectionFields() +
         Traits("ConfigurationManagement::ArchiveProtectionConfiguration") + "</ArchiveProtection><Compression>3"
         "</Compression><SplitSize>18446744073709551615</SplitSize><FTPActiveMode>1</FTPActiveMode>" +
         Traits("BackupManagement::BackupOptions") + "</Options><RetentionParameters version=\"55\">" +
         DefaultRetentionRulesFields() +
         Traits("ConfigurationManagement::RetentionRulesConfiguration") + "</RetentionParameters>"
         "<ValidateAfterBackup>1</ValidateAfterBackup><ArchiveDisplayName>Nightly</ArchiveDisplayName>";
}

// Calls Backup through the proxy and compares the request with text written by hand, so a field
// that is dropped, renamed or moved shows up as a difference.
TEST(EsxiBackup, SlotsAndRequest) {
  using xidltest::SlotOf;
  // The slots pin the layout of the virtual table: Backup, with ordinal 1, sits in slot 2, and the
  // component's GetComponentId follows in slot 3. A virtual method inserted before either one
  // shifts these numbers.
  EXPECT_EQ(SlotOf(&esxib::EsxiBackupManager::Backup), 2u);
  EXPECT_EQ(SlotOf(&esxib::EsxiBackupManager_ProxyComponent::GetComponentId), 3u);
  xidltest::ExpectRequests<esxib::EsxiBackupManager>(
      {458, "EsxiBackupManager", 2}, kBackupCast,
      {
          {1, "Backup", 1,
           [](esxib::EsxiBackupManager& m) {
             // The result travels in the request too: SliceID goes out with the value the caller
             // left in it, while Reserved must not appear in the expected text.
             esxib::EsxiBackupResult result{u"old", u"never written"};
             return m.Backup(FullParameters(), result);
           },
           "<params>" + FullParametersWire() + "</params><backupResult><SliceID>old</SliceID></backupResult>"},
      });
}

TEST(EsxiBackup, ResultFromTheReply) {
  // The same error object builds the failed reply and serves as the expected return value of that
  // row.
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  // The proxy of the table's row (458), cast by the row's interface name (kBackupCast).
  xidltest::ExpectOutArgumentFromReplies<esxib::EsxiBackupManager, esxib::EsxiBackupResult, std::u16string>(
      esxib::EsxiBackupResult{u"old", u"kept"},
      {
          {"slice",
           test::ReplyPacket("EsxiBackupManager", "Backup", "<backupResult><SliceID>s-9</SliceID></backupResult>"), {},
           u"s-9"},
          {"no SliceID", test::ReplyPacket("EsxiBackupManager", "Backup", "<backupResult><Other/></backupResult>"), {},
           u"old"},
          {"no backupResult", test::ReplyPacket("EsxiBackupManager", "Backup", ""), {}, u"old"},
          {"error result",
           xidltest::FailedReplyPacket("EsxiBackupManager", "Backup", failure,
                                       "<backupResult><SliceID>x</SliceID></backupResult>"),
           failure, u"old"},
      },
      [](esxib::EsxiBackupManager& m, esxib::EsxiBackupResult& result) {
        // Default parameters are enough here, since the rows differ only in the scripted reply and
        // only the returned error and the result are checked.
        return m.Backup(esxib::EsxiBackupParameters{}, result);
      },
      [](const esxib::EsxiBackupResult& result) {
        // Reserved is no part of the reply, so the caller's value has to survive the call. SliceID
        // is handed back for comparison with the row's last column, which is "old" where the reply
        // lacks it or reports an error.
        EXPECT_EQ(result.Reserved, u"kept");
        return result.SliceID;
      });
}

// At version 2 Options carries no version; the credentials still switch to 1 and the optional holds no value.
TEST(EsxiBackupTypes, DefaultsAndVersions) {
  const esxib::EsxiBackupParameters p;
  const std::string wire = xidltest::Written([&](auto& w) { esxib::WriteEsxiBackupParameters(w, p); }, 2);
  EXPECT_NE(wire.find(Credentials("ServerCredentials", "", "", true)), std::string::npos);
  // The searched text runs on into a bare Options tag, which shows that no version attribute is
  // written when the writer already stands at 2. FullParametersWire() has version 2 there.
  EXPECT_NE(wire.find("<LocationCredentials><optional_type><is_null>1</is_null></optional_type></LocationCredentials>"
                      "<Options><ArchiveProtection version=\"55\">"),
            std::string::npos);
  // The default split size is 2^63 - 1, the largest signed 64-bit value, not the unsigned maximum
  // that FullParameters() sets.
  EXPECT_NE(wire.find("<Compression>1</Compression><SplitSize>9223372036854775807</SplitSize><FTPActiveMode>0"),
            std::string::npos);
  // A plain substring search, so the word may not turn up in a nested element either.
  EXPECT_EQ(wire.find("Reserved"), std::string::npos);
  xidltest::ExpectTypeTraits(&esxib::GetBackupOptionsTraits, "BackupManagement::BackupOptions");
  xidltest::ExpectTypeTraits(&esxib::GetEsxiBackupParametersTraits, "BackupManagement::EsxiBackupParameters");
  xidltest::ExpectTypeTraits(&esxib::GetEsxiBackupResultTraits, "BackupManagement::EsxiBackupResult");
}

}  // namespace
