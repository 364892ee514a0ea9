// The file manager (component 146) end to end through the library and the fake host, and the file items
// with their enumerations by name.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/file_common.h"

namespace {

using namespace FileManagement;
using xidltest::Packet;

const AccessManagement::Logon kLogon{u"user", u"pw"};
const std::string kLogonBody = "<UserName>user</UserName><Password>pw</Password>";

using Files = xidltest::HostProxy<FileManager>;

// A default item's seventeen elements, FileType seventh.
std::string DefaultItemBody() {
  return "<ID></ID><Path></Path><FileName></FileName><DisplayName></DisplayName><PrincipalName></PrincipalName>"
         "<Size>0</Size><FileType><file_type>FILE_REGULAR</file_type></FileType><DriveType><file_type>FILE_REGULAR"
         "</file_type></DriveType><ModificationTime>0</ModificationTime><CreationTime>0</CreationTime><AccessTime>0"
         "</AccessTime><Hidden>0</Hidden><HasSubdirectoriesFlag><subdir_existance>SUBDIR_ABSENT</subdir_existance>"
         "</HasSubdirectoriesFlag><SubDirectoriesNumber>0</SubDirectoriesNumber><FilesNumber>0</FilesNumber>"
         "<Properties><map></map></Properties><FileTypeEx>0</FileTypeEx>";
}

TEST(FileManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&FileManager::QueryRoots), 2u);
  EXPECT_EQ(SlotOf(&FileManager::NormalizeUri), 11u);
}

// Out-only arguments are never sent; the logon is "cred" or "credentials" as each method names it.
TEST(FileManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<FileManager>(
      {
          {1, "QueryRoots", 1, [](FileManager& m) { std::vector<Item> items(2); return m.QueryRoots(items); }, ""},
          {2, "GetFiles", 1,
           [](FileManager& m) { std::vector<Item> items(1); return m.GetFiles(u"/home", kLogon, FOLDERS, items); },
           "<path>/home</path><cred>" + kLogonBody + "</cred><filter><BrowseFilter>FOLDERS</BrowseFilter></filter>"},
          {3, "GetFileInfo", 1,
           [](FileManager& m) {
             Item item;
             return m.GetFileInfo(u"/a", kLogon, GetFileInfoOptions{false, true}, item);
           },
           "<path>/a</path><cred>" + kLogonBody + "</cred><options><IncludeFolderSize>0</IncludeFolderSize>"
           "<IncludeFileNotaryCertificate>1</IncludeFileNotaryCertificate></options>"},
          {4, "Resolve", 1,
           [](FileManager& m) {
             std::vector<std::vector<std::u16string>> sub{{u"x"}};
             return m.Resolve({u"/a", u"/b"}, kLogon, sub);
           },
           "<paths><vector><item>/a</item><item>/b</item></vector></paths><credentials>" + kLogonBody +
               "</credentials>"},
          {5, "ReadFile", 1,
           [](FileManager& m) { std::vector<uint8_t> content{1}; return m.ReadFile(u"/f", kLogon, content, 16, 4096); },
           "<path>/f</path><credentials>" + kLogonBody + "</credentials><offset>16</offset><size>4096</size>"},
          {6, "WriteFile", 1,
           [](FileManager& m) { return m.WriteFile(u"/f", kLogon, {1, 2, 3}, 2, 18446744073709551615ull); },
           "<path>/f</path><credentials>" + kLogonBody + "</credentials><content>AQID</content><mode>2</mode>"
           "<offset>18446744073709551615</offset>"},
          {7, "CreateDirectory", 1,
           [](FileManager& m) { Item made; return m.CreateDirectory(u"/p", kLogon, u"new", made); },
           "<path>/p</path><credentials>" + kLogonBody + "</credentials><dirName>new</dirName>"},
          {8, "RemoveItem", 1, [](FileManager& m) { return m.RemoveItem(u"/p", kLogon, true); },
           "<path>/p</path><credentials>" + kLogonBody + "</credentials><deleteDirIfNotEmpty>1</deleteDirIfNotEmpty>"},
          {9, "RenameItem", 1,
           [](FileManager& m) { Item renamed; return m.RenameItem(u"/p", kLogon, u"q", renamed); },
           "<path>/p</path><credentials>" + kLogonBody + "</credentials><newName>q</newName>"},
          {10, "NormalizeUri", 1,
           [](FileManager& m) { std::u16string out = u"prior"; return m.NormalizeUri(u"smb://h/s", out); },
           "<uri>smb://h/s</uri>"},
      });
}

TEST(FileManager, EmptyPathListIsAnEmptyVector) {
  Files f;
  ASSERT_NE(f.api, nullptr);
  std::vector<std::vector<std::u16string>> sub;
  EXPECT_EQ(f.api->Resolve({}, kLogon, sub).GetCode(), 0u);
  EXPECT_EQ(f.channel->LastPacket(), xidltest::RequestPacket("FileManager", "Resolve",
                                                             "<paths><vector></vector></paths><credentials>" +
                                                                 kLogonBody + "</credentials>"));
}

TEST(FileManager, ItemsFromTheReply) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  using Items = std::vector<Item>;
  using Ids = std::vector<std::u16string>;
  Items start(1);
  start[0].ID = u"old";
  xidltest::ExpectOutArgumentFromReplies<FileManager, Items, Ids>(
      start,
      {
          {"two items, another element, an item",
           Files::Reply("GetFiles", "<items><vector><item><ID>a</ID></item><item><Size>4</Size><ID>b</ID></item><x/>"
                                    "<item><ID>c</ID></item></vector></items>"),
           {}, {u"a", u"b"}},
          {"empty vector", Files::Reply("GetFiles", "<items><vector/></items>"), {}, {}},
          {"no items", Files::Reply("GetFiles", ""), {}, {u"old"}},
          {"error result",
           xidltest::FailedReplyPacket("FileManager", "GetFiles", failure, "<items><vector/></items>"), failure,
           {u"old"}},
      },
      [](FileManager& m, Items& items) { return m.GetFiles(u"/", kLogon, FILES, items); },
      [](const Items& items) {
        Ids ids;
        for (const Item& item : items) ids.push_back(item.ID);
        return ids;
      });
}

// GetFileInfo fills the caller's item in place; subPaths are lists of lists; content is one blob.
TEST(FileManager, OtherOutArgumentsFromTheReply) {
  Files f;
  ASSERT_NE(f.api, nullptr);
  f.channel->Script(test::ReplyWith(Files::Reply(
      "GetFileInfo", "<item><FileType><file_type>FILE_DIRECTORY</file_type></FileType><DriveType><file_type>"
                     "FILE_FIXED_DRIVE</file_type></DriveType><Hidden>1</Hidden></item>")));
  Item item;
  item.DisplayName = u"kept";
  EXPECT_EQ(f.api->GetFileInfo(u"/", kLogon, {}, item).GetCode(), 0u);
  EXPECT_EQ(item.FileType, FILE_DIRECTORY);
  EXPECT_EQ(item.DriveType, FILE_FIXED_DRIVE);
  EXPECT_TRUE(item.Hidden);
  EXPECT_EQ(item.DisplayName, u"kept");

  f.channel->Script(test::ReplyWith(Files::Reply(
      "Resolve", "<subPaths><vector><item><vector><item>/a/1</item><item>/a/2</item></vector></item><item><vector/>"
                 "</item></vector></subPaths>")));
  std::vector<std::vector<std::u16string>> sub{{u"old"}};
  EXPECT_EQ(f.api->Resolve({u"/a", u"/b"}, kLogon, sub).GetCode(), 0u);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0], (std::vector<std::u16string>{u"/a/1", u"/a/2"}));
  EXPECT_TRUE(sub[1].empty());

  f.channel->Script(test::ReplyWith(Files::Reply("ReadFile", "<content>AQID</content>")));
  std::vector<uint8_t> content;
  EXPECT_EQ(f.api->ReadFile(u"/f", kLogon, content, 0, 3).GetCode(), 0u);
  EXPECT_EQ(content, (std::vector<uint8_t>{1, 2, 3}));

  f.channel->Script(test::ReplyWith(Files::Reply("NormalizeUri", "")));
  std::u16string uri = u"prior";
  EXPECT_EQ(f.api->NormalizeUri(u"x", uri).GetCode(), 0u);
  EXPECT_EQ(uri, u"prior");
}

TEST(FileTypes, DefaultItemAndItsReading) {
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteItem(w, Item{}); }), Packet(DefaultItemBody()));
  Item start;
  start.Size = 77;
  start.Properties = {{u"k", u"old"}};
  const Item read = xidltest::ReadBody(
      "<FileType><file_type>FILE_JUNCTION</file_type></FileType><DriveType><file_type>200</file_type></DriveType>"
      "<HasSubdirectoriesFlag><subdir_existance>nonsense</subdir_existance></HasSubdirectoriesFlag>"
      "<Properties><map><item><first>b</first><second>1</second></item><item><first>b</first><second>2</second>"
      "</item><item><first>c</first></item></map></Properties><FileTypeEx>9</FileTypeEx>",
      start);
  EXPECT_EQ(read.Size, 77u) << "no Size: kept";
  EXPECT_EQ(read.FileType, FILE_JUNCTION);
  EXPECT_EQ(static_cast<uint32_t>(read.DriveType), 200u);
  EXPECT_EQ(static_cast<uint32_t>(read.HasSubdirectoriesFlag), 0u);
  EXPECT_EQ(read.Properties, (std::map<std::u16string, std::u16string>{{u"b", u"1"}}));
  EXPECT_EQ(read.FileTypeEx, 9u);
}

TEST(FileTypes, WritersAndTraitLists) {
  Item item;
  item.FileType = static_cast<file_type>(7);
  item.Properties = {{u"z", u"1"}, {u"a", u"2"}};
  const std::string wire = xidltest::Written([&](auto& w) { WriteItem(w, item); });
  EXPECT_NE(wire.find("<FileType><file_type>7</file_type></FileType>"), std::string::npos);
  EXPECT_NE(wire.find("<map><item><first>a</first><second>2</second></item><item><first>z</first>"),
            std::string::npos);
  EXPECT_EQ(xidltest::Written([](auto& w) { WriteFileInfoProgressData(w, FileInfoProgressData{1, 2, 3}); }),
            Packet("<FoldersNumber>1</FoldersNumber><FilesNumber>2</FilesNumber><TotalSize>3</TotalSize>"));
  xidltest::ExpectTypeTraits(&GetFileInfoProgressDataTraits, "FileManagement::FileInfoProgressData");
  xidltest::ExpectTypeTraits(&GetItemTraits, "FileManagement::Item");
  xidltest::ExpectTypeTraits(&GetGetFileInfoOptionsTraits, "FileManagement::GetFileInfoOptions");
}

}  // namespace
