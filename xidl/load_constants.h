#pragma once
// Constants that every unit including this header holds as its own private copy, built by the unit's load-time
// initialisers and released at unload in the reverse order. A unit names the groups an initialiser builds, in
// order, as LoadConstants::Initialiser<Group...>; the generator does that from a description's load_constants
// lines. Apart from the empty trait list and the class-registry key descriptors no code reads them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/common/guid.h"
#include "core/common/text.h"
#include "enterprise/serialize/serializer.h"

namespace LoadConstants {

// A UTF-16 copy of an ASCII text: each byte zero-extended, then a NUL unit; the caller owns the array.
inline std::unique_ptr<char16_t[]> WidenAscii(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  std::unique_ptr<char16_t[]> wide(new char16_t[n + 1]);
  for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[n] = u'\0';
  return wide;
}

inline std::u16string WidenedString(const char* text) { return std::u16string(WidenAscii(text).get()); }

// The name of a channel attribute with a pointer to its own characters; not copyable, as the pointer would
// then name another object's characters.
struct ChannelAttributeName {
  std::string name;
  const char* chars = nullptr;
  uint64_t word = 0;

  explicit ChannelAttributeName(const char* literal) : name(Common::ToUtf8(WidenAscii(literal).get())) {
    chars = name.c_str();
  }
  ChannelAttributeName(const ChannelAttributeName&) = delete;
  ChannelAttributeName& operator=(const ChannelAttributeName&) = delete;
};

// CA: the six channel attribute names.
struct ChannelAttributeNames {
  ChannelAttributeName timeNowOffset{"TimeNowOffset"};
  ChannelAttributeName cacheReadDisabled{"CacheReadDisabled"};
  ChannelAttributeName channelId{"ChannelID"};
  ChannelAttributeName channelCreation{"ChannelCreation"};
  ChannelAttributeName channelRemoval{"ChannelRemoval"};
  ChannelAttributeName channelError{"ChannelError"};
};

// KD: the elements of an object registered by class id: its class id, then the object itself.
struct ClassRegistryKeys {
  ElementDescriptor classId{"ClassID"};
  ElementDescriptor object{"Object"};
};

// ET: the trait list of an element without traits; it stays null.
struct EmptyTraitList {
  TypeTraitsList traits;
};

// FN
struct FolderName {
  std::u16string folder = WidenedString("Tarvesk\\Halvern\\Forensic data");
};

// AS: the archive module's named texts, each widened from its ASCII form.
struct ArchiveConstants {
  static constexpr const char* kTexts[27] = {
      "A7590FC4-1643-487D-A8F7-D514F8820A7F", "{8DCAAB11-E26B-45C8-AAA8-865984293DA3}",
      "{E284F591-A633-4FB9-844C-8D9DB2B4F863}", "archive3format", "pdsi", "pds", "cvt", "pds-status",
      "legacy-quor-archive", "{363FAE91-4C4F-42E7-B3AA-BCA8BDAB79C0}", "{EC4C7738-9F4B-4F1C-9ED0-E29CD70C3AED}",
      "{DD212122-6CA8-4CFE-9CA9-DE586882C979}", "A7DD6F2A-1DD6-4221-8643-94F0CACCE8BD", "archive-id",
      "storage-uri", "initial-seeding-verified", "display-name", "resource-name", "resource-type",
      "instance-type", "plan-id", "plan-name", "centralized-plan-id", "forensic", "cloud-legacy",
      "append-only-semantic", "Tarvesk\\Halvern\\Forensic data"};
  std::u16string texts[27];
  ArchiveConstants() {
    for (size_t i = 0; i < 27; ++i) texts[i] = WidenedString(kTexts[i]);
  }
};

// AE: the names of the archive events.
struct ArchiveEventNames {
  std::u16string archiveCreated = WidenedString("ArchiveCreated");
  std::u16string archiveDeleted = WidenedString("ArchiveDeleted");
  std::u16string sliceCreated = WidenedString("SliceCreated");
  std::u16string sliceDeleted = WidenedString("SliceDeleted");
  std::u16string sliceMetaUpdated = WidenedString("SliceMetaUpdated");
};

// GT
struct GuidText {
  std::u16string guid = WidenedString("{F705009E-99C6-4DFA-9EF1-C6C02946FED5}");
};

// NF
struct NotaryFieldNames {
  std::u16string certificateInfo = Common::ToUtf16("NotaryCertificateInfo");
  std::u16string itemHash = Common::ToUtf16("ItemHash");
  std::u16string merkleRoot = Common::ToUtf16("MerkleRoot");
  std::u16string merkleSiblingHash = Common::ToUtf16("MerkleSiblingHash");
  std::u16string merkleSiblingsCount = Common::ToUtf16("MerkleSiblingsCount");
};

// TS: two empty strings around a clear flag.
struct EmptyTwoStringValue {
  struct Value {
    std::u16string first;
    bool flag = false;
    std::u16string second;
  } empty;
};

// RN
struct ClassRegistryName {
  std::u16string registry = Common::ToUtf16("Registry");
};

// U1
struct FirstGuid {
  Common::Guid first{"7C2057CC-8D32-40ca-9B83-4A8E73078F7F"};
};

// ZV
struct ZeroValue {
  uint8_t bytes[16] = {};
};

// U6
struct SixGuids {
  Common::Guid guids[6] = {
      Common::Guid("8588A163-7FE2-4981-9261-67B54E9C4EBE"), Common::Guid("B3AF2D36-A22A-4D2D-BE42-718EBF1833DC"),
      Common::Guid("8056437D-5289-4013-8C2C-EDA31D67668B"), Common::Guid("AA0CC7E0-5B2B-4B9F-8816-51A142F9C1E6"),
      Common::Guid("FB029802-0C57-4C69-A5D5-2E641F49CFD6"), Common::Guid("71B8855C-D59B-4727-8052-FB6906251F44")};
};

using AE = ArchiveEventNames;
using AS = ArchiveConstants;
using CA = ChannelAttributeNames;
using KD = ClassRegistryKeys;
using ET = EmptyTraitList;
using FN = FolderName;
using GT = GuidText;
using NF = NotaryFieldNames;
using TS = EmptyTwoStringValue;
using RN = ClassRegistryName;
using U1 = FirstGuid;
using ZV = ZeroValue;
using U6 = SixGuids;

// One initialiser's constants: the groups are built left to right (base classes in declaration order) and
// released right to left.
template <typename... Groups>
struct Initialiser : Groups... {};

}  // namespace LoadConstants
