#pragma once
// Messages of the catalogue and the text utilities that go with them. Code names a message by its
// reference (the constants Common::Msg::SYMBOL of the generated "core/common/messages.h") and asks for the
// current language's text when it needs it.
#include <cstdint>
#include <string>
#include <vector>

namespace Common {

// Names a catalogue message: the byte position of its offset word in a catalogue image (8 + 4 * index).
struct MessageRef {
  uint32_t position;
  constexpr uint32_t Index() const { return (position - 8) / 4; }
  friend constexpr bool operator==(MessageRef, MessageRef) = default;
};

// Number of messages in every catalogue, and the header length in 32-bit words.
inline constexpr uint32_t kMessageCount = 644;
inline constexpr uint32_t kCatalogueHeaderWords = kMessageCount + 2;

constexpr MessageRef MessageAt(uint32_t index) { return MessageRef{8 + 4 * index}; }

// The text of the message in the current catalogue (null when there is none). The first call runs the
// catalogue initialisation once (see catalogue.h).
const char16_t* GetMessageText(MessageRef message);

// Copies `format` into `out`, replacing "{n}" by args[n]; inserted text is not scanned again, and the first
// placeholder whose index has no argument leaves the rest unchanged. Returns `out`.
std::u16string& FormatText(std::u16string& out, const std::u16string& format,
                           const std::vector<std::u16string>& args);

// True when `text` matches `pattern`, where `anyRun` matches any run of characters (the empty run too) and
// `anyOne` exactly one character. An empty pattern matches everything.
bool MatchWildcard(const std::u16string& text, const std::u16string& pattern, char16_t anyRun, char16_t anyOne);

}  // namespace Common
