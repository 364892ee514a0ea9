// Obscuring and unobscuring short passwords, beside the same work done with OpenSSL's Blowfish (its key
// schedule set up per call too, as ours is).
#include <benchmark/benchmark.h>

#include <string>

#include "enterprise/serialize/blowfish_obscurer.h"
#include "tests/support/openssl_obscurer.h"

namespace {

const std::u16string kPassword = u"Corr3ct-horse!";

void BM_ObscureOurs(benchmark::State& state) {
  std::u16string out;
  for (auto _ : state) benchmark::DoNotOptimize(Serialization::ObscureString(out, kPassword));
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
}
BENCHMARK(BM_UnobscureOurs);

void BM_UnobscureOpenSsl(benchmark::State& state) {
  const std::u16string obscured = test::OpenSslObscure(kPassword);
  if (test::OpenSslUnobscure(obscured) != kPassword) state.SkipWithError("OpenSSL disagrees");
  for (auto _ : state) benchmark::DoNotOptimize(test::OpenSslUnobscure(obscured));
}
BENCHMARK(BM_UnobscureOpenSsl);

}  // namespace
