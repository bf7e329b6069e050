/*
 * Turns minisign key text into a key value, and checks a signature file against that key and a
 * block of data. Texts are split into lines, the base64 lines are decoded, and a blob of the wrong
 * size or tag is refused. Verification goes from layout to key id to the data signature, and last
 * to the global signature. Both entry points make sure libsodium is initialized before they use
 * it.
 */
#include "setup/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace marlovent::shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Two tag bytes, eight key id bytes, then the key: 42 bytes in all. The signature blob starts the
// same way but carries 64 bytes after the id, so 74.
constexpr std::size_t kKeyBlobSize = 2 + 8 + 32;
constexpr std::size_t kSignatureBlobSize = 2 + 8 + 64;

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for the largest result, with 3 spare bytes for a length that is not a multiple of 4. A
  // 56-character key line gets 45 bytes and uses 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium reports success even when it stops at a character outside the
  // alphabet, so trailing text is only noticed by comparing where it stopped.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a text without their line ends ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line end adds no
  // empty line: "a\n" gives one line, "a\n\n" gives two.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The size is tested before the tag bytes are read, so short or empty blobs are never indexed.
std::optional<MinisignPublicKey> key_from_line(std::string_view line) {
  const auto blob = base64_decode(line);
  if (!blob || blob->size() != kKeyBlobSize || (*blob)[0] != 'E' || (*blob)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::copy_n(blob->begin() + 2, 8, key.key_id.begin());
  std::copy_n(blob->begin() + 10, 32, key.key.begin());
  return key;
}

std::optional<MinisignPublicKey> key_from_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) return std::nullopt;
  }
  return key_from_line(lines[1]);
}

// sodium_init answers 1 when it has already run, so repeated calls count as success and only a
// negative result is a failure.
bool init_sodium() { return sodium_init() >= 0; }

}  // namespace

core::Expected<MinisignPublicKey, SignatureError> parse_minisign_public_key(std::string_view text) {
  if (!init_sodium()) return std::unexpected(SignatureError::Malformed);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // The forms are tried from the most specific on. A key file cannot pass as a bare key line,
  // because its spaces and colon are not base64, and a decoded bare key lacks the comment prefix
  // that key_from_file asks for.
  if (auto key = key_from_file(text)) return *key;
  if (auto key = key_from_line(text)) return *key;
  if (const auto decoded = base64_decode(text)) {
    const std::string file(decoded->begin(), decoded->end());
    if (auto key = key_from_file(file)) return *key;
  }
  return std::unexpected(SignatureError::Malformed);
}

core::Expected<void, SignatureError> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                    std::string_view data) {
  if (!init_sodium()) return std::unexpected(SignatureError::Malformed);
  const auto lines = split_lines(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(SignatureError::Malformed);
  }
  // Only empty lines may follow the four that count, so a second signature appended to the file is
  // refused.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return std::unexpected(SignatureError::Malformed);
  }
  const auto blob = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  if (!blob || blob->size() != kSignatureBlobSize || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(SignatureError::Malformed);
  }
  const bool prehashed = (*blob)[0] == 'E' && (*blob)[1] == 'D';
  const bool legacy = (*blob)[0] == 'E' && (*blob)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(SignatureError::Malformed);
  // Compared before any signature check, so that a file made with another key answers KeyMismatch
  // rather than Invalid.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), blob->begin() + 2)) {
    return std::unexpected(SignatureError::KeyMismatch);
  }
  // Skips the tag and the key id. The size check above guarantees that 64 bytes follow.
  const std::uint8_t* signature = blob->data() + 10;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified = -1;
  if (prehashed) {
    // The digest length is part of what was signed: it must be the full 64 bytes, unkeyed, or
    // prehashed signatures no longer verify.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0) != 0) {
      return std::unexpected(SignatureError::Invalid);
    }
    verified = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, bytes, data.size(), key.key.data());
  }
  if (verified != 0) return std::unexpected(SignatureError::Invalid);

  // The trusted comment is signed together with the signature itself.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix or
  // line end. A two-character comment gives 66 bytes.
  std::vector<unsigned char> global_message(signature, signature + crypto_sign_BYTES);
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), global_message.data(), global_message.size(), key.key.data()) != 0) {
    return std::unexpected(SignatureError::Invalid);
  }
  return {};
}

}  // namespace marlovent::shell
