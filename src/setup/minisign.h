#pragma once

#include <array>
#include <cstdint>
#include "core/expected.h"
#include <string>
#include <string_view>

namespace marlovent::shell {

// A minisign public key: the 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureError : std::uint8_t {
  // Not a key or signature in minisign's format.
  Malformed,
  // Signed with another key.
  KeyMismatch,
  // The signature or the signed trusted comment does not verify.
  Invalid,
};

// Reads a public key given as the key line alone, as the two-line key file,
// or as the base64 text of that file (the form the build configuration uses).
core::Expected<MinisignPublicKey, SignatureError> parse_minisign_public_key(std::string_view text);

// Verifies a minisign signature file (untrusted comment, signature line,
// trusted comment, global signature) over exactly `data`. Both the legacy
// form ("Ed", the bytes themselves) and the prehashed form ("ED", their
// BLAKE2b-512) are accepted; the trusted comment must verify too.
core::Expected<void, SignatureError> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                    std::string_view data);

}  // namespace marlovent::shell
