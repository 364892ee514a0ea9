// The archived-files download manager (component 430) end to end: the library loaded with dlopen, its
// proxy over the fake host, each call's request packet against one written by hand, and replies read
// into the out-arguments.
#include <gtest/gtest.h>

#include "support/openssl_obscurer.h"
#include "core/common/text.h"
#include "family_host.h"
#include "xidl/archived_files_download_common.h"

namespace {

using namespace ArchivedFilesDownloadManagement;
using xidltest::Packet;
using xidltest::Traits;

// The same GUID as kSessionText below, once as the argument and once as the text expected in
// packets. The two must be changed together, or the packet comparisons in these tests fail.
const Common::Guid kSession("01234567-89AB-CDEF-0123-456789ABCDEF");
const std::string kSessionText = "01234567-89AB-CDEF-0123-456789ABCDEF";

using Download = xidltest::HostProxy<ArchivedFilesDownloadManager>;

// Gives the password text a packet should hold, computed by the test support's own obscurer. Whole
// packets are compared against it, so equal input has to give equal output on every call.
std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

TEST(ArchivedFilesDownload, Slots) {
  // Destructor pair first, then the four methods.
  using xidltest::SlotOf;
  // Slots count from 0 and the destructors take 0 and 1, so the four methods fill 2 to 5. Checking
  // both ends catches a virtual method added or removed in between, since that would shift the
  // last slot.
  EXPECT_EQ(SlotOf(&ArchivedFilesDownloadManager::CreateSession), 2u);
  EXPECT_EQ(SlotOf(&ArchivedFilesDownloadManager::DownloadStream), 5u);
}

TEST(ArchivedFilesDownload, CreateSessionWritesTheParametersAndReadsTheSession) {
  Download d;
  ASSERT_NE(d.api, nullptr);
  DownloadParameters params;
  params.SliceUri = u"vault://slice/1";
  // The non-ASCII letter makes the password's character encoding count before it is obscured;
  // plain ASCII would not show a wrong conversion.
  params.ArchivePassword = u"p\u00E4ss";
  params.LocationCredentials = {u"operator", u"secret"};
  params.ArchivedItems = {{u"/etc/hosts"}, {u"/home"}};
  params.CommonRoot = Core::Optional<std::u16string>(u"/");
  // The session goes both ways: this starting value must appear in the request, and the reply's
  // different value, ending in AB, must replace it. Equal values would hide a reply that was never
  // read.
  Common::Guid session = kSession;
  d.channel->Script(test::ReplyWith(Download::Reply("CreateSession", "<sessionID>00000000-0000-0000-0000-0000000000AB</sessionID>")));
  EXPECT_EQ(d.api->CreateSession(params, session).GetCode(), 0u);
  // The whole packet is compared, so element order, versions and trait lists all count.
  // StreamParameters was not set above, so its Format 2, Compression 1 and UTF-8 are the defaults
  // of DownloadParameters.
  EXPECT_EQ(d.channel->LastPacket(),
            d.Request("CreateSession",
                      "<params><SliceUri>vault://slice/1</SliceUri>"
                      "<ArchivePassword>" + Obscured(u"p\u00E4ss") +
                          "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></ArchivePassword>"
                          "<LocationCredentials version=\"1\"><UserName>operator</UserName><Password>secret</Password>" +
                          Traits("Common::Credentials") + "</LocationCredentials>"
                          "<ArchivedItems><list>"
                          "<item version=\"3\"><Path>/etc/hosts</Path>" + Traits("ArchivedFilesDownloadManagement::ArchivedItem") + "</item>"
                          "<item version=\"3\"><Path>/home</Path>" + Traits("ArchivedFilesDownloadManagement::ArchivedItem") + "</item>"
                          "</list></ArchivedItems>"
                          "<StreamParameters version=\"1\"><Format>2</Format><Compression>1</Compression><Codepage>UTF-8</Codepage>" +
                          Traits("StreamManagement::StreamParameters") + "</StreamParameters>"
                          "<CommonRoot><optional_type><is_null>0</is_null><value>/</value></optional_type></CommonRoot>"
                          "</params><sessionID>" + kSessionText + "</sessionID>"));
  EXPECT_EQ(Common::GuidToString(session), "00000000-0000-0000-0000-0000000000AB");
}

TEST(ArchivedFilesDownload, EmptyListNullRootAndEmptyPassword) {
  Download d;
  ASSERT_NE(d.api, nullptr);
  Common::Guid session;
  EXPECT_EQ(d.api->CreateSession(DownloadParameters{}, session).GetCode(), 0u);
  const std::string packet = d.channel->LastPacket();
  // An empty password is still obscured and still followed by its trait list, rather than written
  // as an empty element.
  EXPECT_NE(packet.find("<ArchivePassword>" + Obscured(u"") + "<traits>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<ArchivedItems><list></list></ArchivedItems>"), std::string::npos) << packet;
  // A null optional writes the is_null flag alone, with no value element; compare the set
  // CommonRoot in the test above.
  EXPECT_NE(packet.find("<CommonRoot><optional_type><is_null>1</is_null></optional_type></CommonRoot>"),
            std::string::npos)
      << packet;
}

TEST(ArchivedFilesDownload, DownloadNextChunkSendsTheCallersBytesAndReadsTheReplys) {
  struct Case {
    const char* label;
    std::string reply;   // empty: the call fails with an error result
    // What the caller's vector must hold after the call, which began with `before` in it.
    std::vector<uint8_t> after;
  };
  // In base64 these bytes are AQID, the chunk expected in each request; the replies' BAUG decodes
  // to 4, 5, 6.
  const std::vector<uint8_t> before{1, 2, 3};
  const Case cases[] = {
      {"chunk in the reply", Download::Reply("DownloadNextChunk", "<chunk>BAUG</chunk>"), {4, 5, 6}},
      {"no chunk in the reply", Download::Reply("DownloadNextChunk", ""), before},
      {"chunk after another element: found by name", Download::Reply("DownloadNextChunk", "<other/><chunk>BAUG</chunk>"),
       {4, 5, 6}},
      {"error result", "", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Download d;
    ASSERT_NE(d.api, nullptr);
    const Common::Error failure(0x9C0002, Common::SourceLocation{});
    // The failed reply carries a chunk too, so an unchanged vector shows that out-arguments are
    // left alone on an error, not merely that there was nothing to read.
    d.channel->Script(test::ReplyWith(
        c.reply.empty() ? xidltest::FailedReplyPacket("ArchivedFilesDownloadManager", "DownloadNextChunk", failure,
                                                      "<chunk>BAUG</chunk>")
                        : c.reply,
        c.reply.empty() ? failure : Common::Error()));
    // A fresh copy for each case, because the call may overwrite it.
    std::vector<uint8_t> chunk = before;
    const Common::Error result = d.api->DownloadNextChunk(kSession, 4096, chunk);
    EXPECT_EQ(result.GetCode(), c.reply.empty() ? 0x9C0002u : 0u);
    EXPECT_EQ(d.channel->LastPacket(),
              d.Request("DownloadNextChunk", "<sessionID>" + kSessionText +
                                                 "</sessionID><chunkSize>4096</chunkSize><chunk>AQID</chunk>"));
    EXPECT_EQ(chunk, c.after);
  }
}

TEST(ArchivedFilesDownload, CloseSessionAndDownloadStreamReadNothingBack) {
  Download d;
  ASSERT_NE(d.api, nullptr);
  // The text is no valid GUID, so success here shows that the reply's sessionID is not parsed.
  d.channel->Script(test::ReplyWith(Download::Reply("CloseSession", "<sessionID>bogus</sessionID>")));
  EXPECT_EQ(d.api->CloseSession(kSession).GetCode(), 0u);
  EXPECT_EQ(d.channel->LastPacket(), d.Request("CloseSession", "<sessionID>" + kSessionText + "</sessionID>"));

  test::ChannelAnswer keep = test::ReplyWith(Download::Reply("DownloadStream", ""));
  // Has the channel hold on to the request object, so that its identifying numbers, which the
  // packet comparison does not cover, can be checked after the call.
  keep.keepRequest = true;
  d.channel->Script(keep);
  EXPECT_EQ(d.api->DownloadStream(kSession, "stream:1", 512).GetCode(), 0u);
  EXPECT_EQ(d.channel->LastPacket(),
            d.Request("DownloadStream", "<sessionID>" + kSessionText +
                                            "</sessionID><streamID>stream:1</streamID><chunkSize>512</chunkSize>"));
  // Only the second answer asked for keeping, so CloseSession's request is not here. The assertion
  // also guards the index below.
  ASSERT_EQ(d.channel->Kept().size(), 1u);
  // The cast is unchecked: it relies on the kept request being derived from RequestBase.
  auto& request = static_cast<Binding::Detail::RequestBase&>(*d.channel->Kept()[0]);
  EXPECT_EQ(request.GetComponentId(), 430u);
  // Ordinals count the methods from 1, without the destructors: DownloadStream is the fourth, so
  // ordinal 4 goes with slot 5.
  EXPECT_EQ(request.GetMethodOrdinal(), 4u);
  EXPECT_EQ(request.GetInterfaceVersion(), 3u);
  EXPECT_EQ(request.GetMethodVersion(), 3u);
}

}  // namespace
