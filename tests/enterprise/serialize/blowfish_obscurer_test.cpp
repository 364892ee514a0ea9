#include "enterprise/serialize/blowfish_obscurer.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common/tls.h"
#include "enterprise/serialize/obscurer_settings.h"
#include "support/openssl_obscurer.h"

namespace {

using namespace Serialization;

using test::OpenSslCfb64;
using test::OpenSslEncryptedText;
using test::OpenSslObscure;

std::u16string ObscuredOf(const std::u16string& plain) {
  std::u16string out;
  return ObscureString(out, plain);
}

std::u16string UnobscuredOf(const std::u16string& obscured) {
  std::u16string out = u"previous";
  return UnobscureString(out, obscured);
}

TEST(Obscurer, MatchesOpenSslAndSizes) {
  const std::u16string plains[] = {u"", u"a", u"ab", u"abc", u"secret", u"pass word with spaces",
                                   std::u16string(u"nul\0inside", 10), u"\u00e9\u4e2d\ufffe\U0001F600",
                                   std::u16string(100, u'x')};
  for (const std::u16string& plain : plains) {
    const std::u16string obscured = ObscuredOf(plain);
    EXPECT_EQ(obscured, OpenSslObscure(plain));
    EXPECT_EQ(test::OpenSslUnobscure(obscured), plain);
    const size_t encrypted = 22 + 2 * plain.size();
    EXPECT_EQ(obscured.size(), 4 * ((encrypted + 2) / 3));
    std::u16string back = u"previous";
    EXPECT_TRUE(TryUnobscureString(back, obscured));
    EXPECT_EQ(back, plain);
    EXPECT_EQ(UnobscuredOf(obscured), plain);
  }
}

TEST(Obscurer, EmptyAndOneCharacterForms) {
  const std::u16string empty = ObscuredOf(u"");
  EXPECT_EQ(empty.size(), 32u);
  EXPECT_EQ(empty.substr(30), u"==");
  EXPECT_EQ(UnobscuredOf(empty), u"");

  const std::u16string one = ObscuredOf(u"x");
  EXPECT_EQ(one.size(), 32u);
  EXPECT_EQ(one.find(u'='), std::u16string::npos);
}

TEST(Obscurer, EqualInputsGiveEqualOutputs) {
  EXPECT_EQ(ObscuredOf(u"password"), ObscuredOf(u"password"));
  EXPECT_NE(ObscuredOf(u"password"), ObscuredOf(u"Password"));
}

TEST(Obscurer, UnreadableTextsGiveEmptyAndLeaveTheTarget) {
  const std::u16string valid = ObscuredOf(u"secret");
  const std::u16string unreadable[] = {
      u"!",
      valid.substr(0, 10) + u"!" + valid.substr(11),
      valid.substr(0, valid.size() - 1),          // a partial group without padding
      valid + u"=",                               // more after the padding
      u"   \t\r\n ",                              // whitespace only: no bytes
      OpenSslEncryptedText({1, 2, 3}),             // odd length
      OpenSslEncryptedText(std::vector<uint8_t>(20)),  // 10 units: shorter than the marker
      std::u16string(u"QUJD\u00c4", 5),           // a unit of 0x80 or above after narrowing
  };
  for (const std::u16string& text : unreadable) {
    std::u16string target = u"kept";
    EXPECT_FALSE(TryUnobscureString(target, text));
    EXPECT_EQ(target, u"kept");
    EXPECT_EQ(UnobscuredOf(text), u"");
  }
}

TEST(Obscurer, BoundaryTextsThatDoUnobscure) {
  std::u16string target = u"kept";
  EXPECT_TRUE(TryUnobscureString(target, u""));
  EXPECT_EQ(target, u"");

  // Exactly the marker's 11 units: an obscured empty string.
  target = u"kept";
  EXPECT_TRUE(TryUnobscureString(target, OpenSslEncryptedText(std::vector<uint8_t>(22))));
  EXPECT_EQ(target, u"");

  // The marker is dropped unexamined; whatever follows it is the plain text.
  std::vector<uint8_t> bytes(24, 0x20);
  bytes[22] = 'Z';
  bytes[23] = 0;
  EXPECT_EQ(UnobscuredOf(OpenSslEncryptedText(bytes)), u"Z");
}

TEST(Obscurer, ReadsUnitsByTheirLowByteAndSkipsWhitespace) {
  std::u16string obscured = ObscuredOf(u"hidden");
  std::u16string wide = obscured;
  for (char16_t& unit : wide) unit = static_cast<char16_t>(unit | 0x4100);
  EXPECT_EQ(UnobscuredOf(wide), u"hidden");

  std::u16string spaced;
  for (size_t i = 0; i < obscured.size(); ++i) spaced += (i % 5 == 0 ? u" \n" : u"") + obscured.substr(i, 1);
  EXPECT_EQ(UnobscuredOf(spaced + u"\r\n"), u"hidden");
}

TEST(Obscurer, BytesAreTheCipherAlone) {
  std::vector<uint8_t> out = {9};
  EXPECT_TRUE(ObscureBytes(out, {}).empty());
  for (size_t size : {1u, 7u, 8u, 9u, 300u}) {
    std::vector<uint8_t> plain(size);
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i * 37);
    ObscureBytes(out, plain);
    EXPECT_EQ(out, OpenSslCfb64(plain, BF_ENCRYPT));
    EXPECT_EQ(GetThreadObscurer().UnobscureBytes(out), plain);
  }
}

TEST(ObscurerKey, EnvironmentValueReplacesTheKeyOnlyWhenItIsSixteenHexDigits) {
  const std::string builtIn(Detail::kObscurerDefaultKey, Detail::kObscurerKeyLength);
  struct Case {
    const char* value;
    bool replaces;
  };
  const Case cases[] = {{nullptr, false},
                        {"", false},
                        {"0123456789abcdef", true},
                        {"FEDCBA9876543210", true},
                        {"0123456789abcde", false},
                        {"0123456789abcdef0", false},
                        {"0123456789abcdeg", false},
                        {" 123456789abcdef", false},
                        {"0x23456789abcdef", false}};
  for (const Case& c : cases) {
    const Detail::ObscurerKeyText key = Detail::ChooseObscurerKey(c.value);
    EXPECT_EQ(std::string(key.begin(), key.end()), c.replaces ? std::string(c.value) : builtIn)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(ObscurerKey, BuiltInSettingsHaveTheirShape) {
  EXPECT_EQ(std::strlen(Detail::kObscurerDefaultKey), Detail::kObscurerKeyLength);
  EXPECT_EQ(std::u16string(Detail::kObscurerMarker).size(), Detail::kObscurerMarkerLength);
}

// Itanium ABI: a pointer to a virtual member holds 1 + the byte offset of its slot.
template <typename Member>
size_t SlotOf(Member member) {
  ptrdiff_t raw;
  static_assert(sizeof(member) >= sizeof raw);
  std::memcpy(&raw, &member, sizeof raw);
  return static_cast<size_t>(raw - 1) / sizeof(void*);
}

TEST(Obscurer, VirtualOperationsKeepTheirSlots) {
  // Slots 0 and 1 are the two destructors.
  EXPECT_EQ(SlotOf(&Obscurer::Obscure), 2u);
  EXPECT_EQ(SlotOf(&Obscurer::Unobscure), 3u);
  EXPECT_EQ(SlotOf(&Obscurer::ObscureBytes), 4u);
  EXPECT_EQ(SlotOf(&Obscurer::UnobscureBytes), 5u);
}

// Stands for an obscurer a host gave its thread: it cannot fail, so its answer always counts.
class UpperObscurer : public Obscurer {
 public:
  std::u16string Obscure(const std::u16string& plain) override { return u"<" + plain + u">"; }
  std::u16string Unobscure(const std::u16string& obscured) override { return u"plain:" + obscured; }
  std::vector<uint8_t> ObscureBytes(const std::vector<uint8_t>& plain) override { return {1}; }
  std::vector<uint8_t> UnobscureBytes(const std::vector<uint8_t>& obscured) override { return {2}; }
};

TEST(ObscurerConcurrency, ThreadsShareTheDefaultAndHonourTheirOwnSlot) {
  const std::u16string expected = OpenSslObscure(u"shared secret");
  UpperObscurer own;
  std::vector<std::thread> threads;
  std::vector<std::u16string> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      if (t == 0) pthread_setspecific(static_cast<pthread_key_t>(Detail::ThreadObscurerKey()), &own);
      for (int i = 0; i < 50; ++i) {
        std::u16string obscured;
        ObscureString(obscured, u"shared secret");
        std::u16string plain = u"kept";
        if (!TryUnobscureString(plain, obscured)) plain = u"failed";
        results[t] = obscured + u"|" + plain;
      }
      if (t == 0) pthread_setspecific(static_cast<pthread_key_t>(Detail::ThreadObscurerKey()), nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results[0], u"<shared secret>|plain:<shared secret>");
  for (size_t t = 1; t < results.size(); ++t) EXPECT_EQ(results[t], expected + u"|shared secret");
  EXPECT_EQ(&GetThreadObscurer(), &GetThreadObscurer());
}

}  // namespace
