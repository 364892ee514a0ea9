#include "core/common/message.h"

#include <cstdlib>

namespace Common {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::u16string& FormatText(std::u16string& out, const std::u16string& format,
                           const std::vector<std::u16string>& args) {
  out = format;
  size_t i = 0;
  for (;;) {
    size_t p = out.find(u'{', i);
    if (p == std::u16string::npos) return out;
    i = p + 1;
    if (i >= out.size() || !IsDigit(out[i])) continue;
    size_t end = i;
    while (end < out.size() && IsDigit(out[end])) ++end;
    if (end >= out.size() || out[end] != u'}') {
      i = end;
      continue;
    }
    // At most 63 digits are read; the number is cut to 32 bits.
    char digits[64];
    size_t count = 0;
    for (size_t k = i; k < end && count < 63; ++k) digits[count++] = static_cast<char>(out[k]);
    digits[count] = '\0';
    auto index = static_cast<uint32_t>(std::strtoull(digits, nullptr, 10));
    if (index >= args.size()) return out;
    out.replace(p, end + 1 - p, args[index]);
    i = p + args[index].size();
  }
}

bool MatchWildcard(const std::u16string& text, const std::u16string& pattern, char16_t anyRun, char16_t anyOne) {
  if (pattern.empty()) return true;
  size_t p = 0, t = 0;
  size_t run = std::u16string::npos;  // pattern position of the last anyRun seen
  size_t runText = 0;                 // text position that anyRun's run ends at, for backtracking
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == anyRun) {
      run = p++;
      runText = t;
    } else if (p < pattern.size() && (pattern[p] == anyOne || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (run != std::u16string::npos) {
      // Let the last anyRun swallow one more character and retry from just after it.
      p = run + 1;
      t = ++runText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == anyRun) ++p;
  return p == pattern.size();
}

}  // namespace Common
