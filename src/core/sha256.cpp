/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor starts the digest, updates
 * feed it in call order, and finish ends it, so one object serves one hash and takes no input
 * afterwards.
 */
#include "core/sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace marlovent::core {

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // A digest context that cannot be set up means the crypto library is
  // unusable; nothing sensible can continue without hashes.
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() = default;

Sha256& Sha256::update(std::string_view bytes) {
  // Splitting the input does not matter: "ab" then "c" hashes like "abc".
  if (!bytes.empty()) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
  return *this;
}

Sha256& Sha256::update_byte(std::uint8_t byte) {
  EVP_DigestUpdate(context_->ctx, &byte, 1);
  return *this;
}

// A SHA-256 digest is 32 bytes long, so it fills the array exactly.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
  return digest;
}

std::string Sha256::finish_hex() {
  const auto digest = finish();
  return to_hex_lower(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view bytes) { return Sha256().update(bytes).finish_hex(); }

std::string to_hex_lower(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first: 0xA7 gives index 10, 'a', then index 7, '7'.
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace marlovent::core
