// The data-key derivation against its floor (the 1,200,000 raw SHA-256 compressions that
// 600000 HMAC iterations need at the least) and against OpenSSL's generic PKCS5_PBKDF2_HMAC.
// Prints derivation/floor and OpenSSL/derivation at the end, from the medians of 7 runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/median_reporter.hpp"
#include "crypto/key_derive.hpp"

namespace {

const std::string kPassword = "zennick-dkey-v1:fallow-piano-lamp";
const std::vector<uint8_t> kSalt(16, 0xA5);

void BM_DeriveKey(benchmark::State& state) {
  for (auto _ : state) {
    auto k = crypto::key_derive::derive_key(kPassword, std::span<const uint8_t>(kSalt));
    benchmark::DoNotOptimize(k.key.data());
  }
}

// The floor: the same number of SHA-256 compressions, chained so none can be skipped.
// SHA256_Transform is deprecated in OpenSSL 3 but is the raw compression the derivation uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_Floor_1200000_Compressions(benchmark::State& state) {
  for (auto _ : state) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    alignas(16) unsigned char block[64] = {1};
    for (uint32_t i = 0; i < 2 * crypto::key_derive::kIterations; ++i) {
      SHA256_Transform(&ctx, block);
      block[i & 31] ^= static_cast<unsigned char>(ctx.h[0]);
    }
    benchmark::DoNotOptimize(ctx.h[0]);
  }
}
#pragma GCC diagnostic pop

void BM_OpenSsl_PKCS5_PBKDF2_HMAC(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), kSalt.data(),
                      static_cast<int>(kSalt.size()),
                      static_cast<int>(crypto::key_derive::kIterations), EVP_sha256(), 32, out);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_DeriveKey)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_1200000_Compressions)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenSsl_PKCS5_PBKDF2_HMAC)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto* times : {&reporter.real_, &reporter.cpu_}) {
    auto& t = *times;
    const char* clock = times == &reporter.real_ ? "real" : "cpu";
    if (t.count("BM_DeriveKey") && t.count("BM_Floor_1200000_Compressions")) {
      std::printf("[%s] derive_key / floor (1,200,000 compressions): %.3fx  (goal <= 1.10)\n",
                  clock, t["BM_DeriveKey"] / t["BM_Floor_1200000_Compressions"]);
    }
    if (t.count("BM_DeriveKey") && t.count("BM_OpenSsl_PKCS5_PBKDF2_HMAC")) {
      std::printf("[%s] PKCS5_PBKDF2_HMAC / derive_key: %.3fx\n", clock,
                  t["BM_OpenSsl_PKCS5_PBKDF2_HMAC"] / t["BM_DeriveKey"]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
