// Obscuring and unobscuring short passwords, beside the same work done with OpenSSL's Blowfish with its
// key schedule set up per call (ours is set up once per key). Our runs print the ratio to OpenSSL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "enterprise/serialize/blowfish_obscurer.h"
#include "tests/support/openssl_obscurer.h"

namespace {

const std::u16string kPassword = u"Corr3ct-horse!";

// Mean time of one call over a fixed number of calls.
template <class Call>
double NanosecondsPerCall(Call call) {
  constexpr int kCalls = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(call());
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

// Measured in the same run, right after ours, so both see the same load.
template <class Ours, class Theirs>
void SetRatio(benchmark::State& state, Ours ours, Theirs theirs) {
  const double oursNs = NanosecondsPerCall(ours);
  const double theirsNs = NanosecondsPerCall(theirs);
  state.counters["vs_openssl"] = oursNs / theirsNs;
}

void BM_ObscureOurs(benchmark::State& state) {
  std::u16string out;
  for (auto _ : state) benchmark::DoNotOptimize(Serialization::ObscureString(out, kPassword));
  SetRatio(
      state, [&] { return Serialization::ObscureString(out, kPassword); },
      [] { return test::OpenSslObscure(kPassword); });
}
BENCHMARK(BM_ObscureOurs);

void BM_ObscureOpenSsl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(test::OpenSslObscure(kPassword));
}
BENCHMARK(BM_ObscureOpenSsl);

void BM_UnobscureOurs(benchmark::State& state) {
  std::u16string obscured;
  Serialization::ObscureString(obscured, kPassword);
  std::u16string out;
  for (auto _ : state) benchmark::DoNotOptimize(Serialization::UnobscureString(out, obscured));
  SetRatio(
      state, [&] { return Serialization::UnobscureString(out, obscured); },
      [&] { return test::OpenSslUnobscure(obscured); });
}
BENCHMARK(BM_UnobscureOurs);

void BM_UnobscureOpenSsl(benchmark::State& state) {
  const std::u16string obscured = test::OpenSslObscure(kPassword);
  if (test::OpenSslUnobscure(obscured) != kPassword) state.SkipWithError("OpenSSL disagrees");
  for (auto _ : state) benchmark::DoNotOptimize(test::OpenSslUnobscure(obscured));
}
BENCHMARK(BM_UnobscureOpenSsl);

}  // namespace
