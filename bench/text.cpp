// UTF-8 <-> UTF-16 conversion beside ICU on the same text: the direct string functions and the
// converter API.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>

#include "core/common/text.h"

namespace {

// Mostly ASCII with Latin, Cyrillic, CJK and supplementary characters, as file names and messages are.
const std::u16string& SampleUtf16() {
  static const std::u16string text = [] {
    std::u16string piece = u"Backup archive \u00E9t\u00E9 \u0410\u0440\u0445\u0438\u0432 \u5907\u4EFD \U0001F4BE /home/user/docs; ";
    std::u16string all;
    while (all.size() < 64 * 1024) all += piece;
    return all;
  }();
  return text;
}

const std::string& SampleUtf8() {
  static const std::string text = Common::ToUtf8(SampleUtf16().c_str());
  return text;
}

void Utf8ToUtf16_Ours(benchmark::State& state) {
  const std::string& in = SampleUtf8();
  std::u16string out;
  for (auto _ : state) {
    Common::Utf8ToUtf16(out, in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf8ToUtf16_IcuString(benchmark::State& state) {
  const std::string& in = SampleUtf8();
  std::u16string out(in.size() + 1, u'\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         in.data(), static_cast<int32_t>(in.size()), 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf8ToUtf16_IcuConverter(benchmark::State& state) {
  const std::string& in = SampleUtf8();
  std::u16string out(in.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF-8", &status);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   in.data(), static_cast<int32_t>(in.size()), &status);
    benchmark::DoNotOptimize(length);
  }
  ucnv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf16ToUtf8_Ours(benchmark::State& state) {
  const std::u16string& in = SampleUtf16();
  std::string out;
  for (auto _ : state) {
    Common::Utf16ToUtf8(out, in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

void Utf16ToUtf8_IcuString(benchmark::State& state) {
  const std::u16string& in = SampleUtf16();
  std::string out(in.size() * 3 + 1, '\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), 0xFFFD, nullptr,
                       &status);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

void Utf16ToUtf8_IcuConverter(benchmark::State& state) {
  const std::u16string& in = SampleUtf16();
  std::string out(in.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF-8", &status);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                     reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                                     &status);
    benchmark::DoNotOptimize(length);
  }
  ucnv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

}  // namespace

BENCHMARK(Utf8ToUtf16_Ours);
BENCHMARK(Utf8ToUtf16_IcuString);
BENCHMARK(Utf8ToUtf16_IcuConverter);
BENCHMARK(Utf16ToUtf8_Ours);
BENCHMARK(Utf16ToUtf8_IcuString);
BENCHMARK(Utf16ToUtf8_IcuConverter);
