// Throughput of the suite's AES counter mode and HMAC-SHA1 against OpenSSL's EVP on the same bytes.
// Prints "ratio aes ctr" and "ratio hmac sha1": our time divided by OpenSSL's (below 1 is faster), then the
// deflate and inflate streams against zlib called directly ("ratio deflate", "ratio inflate").

#include "bench/BenchSupport.h"
#include "bench/DeflateBench.h"
#include "foundation/Aes.h"
#include "foundation/Sha1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kDataSize = 64 * 1024 * 1024;

void PrintSpeed(const char* what, double ours, double reference) {
  const double megabytes = static_cast<double>(kDataSize) / 1e6;
  std::printf("%s: ours %.0f MB/s, OpenSSL %.0f MB/s\n", what, megabytes / ours, megabytes / reference);
}

} // namespace

int main() {
  using namespace sv;
  std::mt19937 random(42);
  std::vector<std::uint8_t> data(kDataSize);
  for (auto& b : data)
    b = static_cast<std::uint8_t>(random());
  std::uint8_t key[32];
  for (auto& b : key)
    b = static_cast<std::uint8_t>(random());
  std::printf("AES instructions: %s, SHA instructions: %s\n", HaveAesInstructions() ? "yes" : "no",
              HaveShaInstructions() ? "yes" : "no");

  // AES-256 in counter mode (the reference counts big-endian, which is the same work).
  TAesContext aes;
  AesSetEncryptKey(key, 32, aes);
  const double oursCtr = bench::BestOf([&] {
    std::uint8_t counter[16] = {};
    AesCtrXorBlocks(counter, data.data(), kDataSize / 16, aes);
  });
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const double referenceCtr = bench::BestOf([&] {
    const std::uint8_t iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
    int n = 0;
    EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(kDataSize));
  });
  EVP_CIPHER_CTX_free(ctx);
  PrintSpeed("aes ctr", oursCtr, referenceCtr);
  // The portable code alone, which machines without the AES instructions run.
  const double portableCtr = bench::BestOf([&] {
    std::uint8_t counter[16] = {};
    AesCtrXorBlocksPortable(counter, data.data(), kDataSize / 16, aes);
  });
  PrintSpeed("aes ctr, portable code", portableCtr, referenceCtr);
  bench::PrintRatio("aes ctr", oursCtr, referenceCtr);

  std::uint8_t mac[20];
  const double oursHmac = bench::BestOf([&] { HmacSha1(key, 32, data.data(), kDataSize, mac, sizeof mac); });
  const double referenceHmac = bench::BestOf([&] {
    unsigned length = 0;
    HMAC(EVP_sha1(), key, 32, data.data(), kDataSize, mac, &length);
  });
  PrintSpeed("hmac sha1", oursHmac, referenceHmac);
  const double portableSha = bench::BestOf([&] {
    std::uint32_t hash[5] = {};
    Sha1CompressBlocksPortable(hash, data.data(), kDataSize / 64);
  });
  PrintSpeed("sha1 compression, portable code", portableSha, referenceHmac);
  bench::PrintRatio("hmac sha1", oursHmac, referenceHmac);
  return bench::zstreams::Run();
}
