/*
 * Turns text into a fixed-size vector of signed word counts scaled to length one, and converts
 * such vectors to and from bytes. The text is split into lower-cased tokens, the SHA-256 digest of
 * each token picks one slot and a sign, and the slot totals are then divided by their common
 * length. The functions share no state, so the same text gives the same vector in any order of
 * calls.
 */
#include "search/lexical_embedding.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/sha256.h"
#include "core/utf8.h"
#include "core/unicode_tables.h"

namespace marlovent::search {
namespace {

std::uint32_t to_bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

bool is_lexical_token_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
           cp == '-';
  }
  return core::is_alphabetic(cp) || core::is_number(cp);
}

std::vector<std::string> lexical_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = core::next_code_point(text, pos);
    if (is_lexical_token_char(cp)) {
      core::append_lowercase(current, cp);
    } else if (!current.empty()) {
      // A moved-from string has no specified content, so the clear is what makes the next token
      // start empty.
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

core::Expected<LexicalEmbedding, LexicalEmbeddingError> compute_lexical_embedding(std::string_view text) {
  const std::vector<std::string> tokens = lexical_tokens(text);
  if (tokens.empty()) return std::unexpected(LexicalEmbeddingError::NoTokens);

  LexicalEmbedding embedding;
  embedding.values.assign(LEXICAL_EMBEDDING_DIMENSIONS, 0.0f);
  for (const std::string& token : tokens) {
    core::Sha256 digest;
    const auto d = digest.update(token).finish();
    std::uint64_t index = 0;
    // Digest bytes 0 to 7 form a little-endian number whatever the machine's byte order, since
    // d[0] is shifted in last. Bytes 01 02 and six zeros give 513, and 513 % 384 is slot 129.
    for (int i = 7; i >= 0; --i) index = (index << 8) | d[static_cast<std::size_t>(i)];
    const float sign = (d[8] % 2 == 0) ? 1.0f : -1.0f;
    embedding.values[index % LEXICAL_EMBEDDING_DIMENSIONS] += sign;
  }

  // Each square is rounded before it is added, in index order; the sum is
  // then reproducible on any compiler that keeps single precision.
  float sum = 0.0f;
  for (const float value : embedding.values) {
    const float square = value * value;
    sum += square;
  }
  const float norm = std::sqrt(sum);
  // The slot totals are whole numbers, so the norm is either 0 or at least 1. It is 0 when tokens
  // that share slots cancel, such as one +1 and one -1, and the division below would then give
  // NaN.
  if (norm <= LEXICAL_EMBEDDING_ZERO_NORM_LIMIT) return std::unexpected(LexicalEmbeddingError::ZeroNorm);
  for (float& value : embedding.values) value = value / norm;
  embedding.norm = norm;
  return embedding;
}

std::string source_text_hash(std::string_view text) { return core::sha256_hex(text); }

std::vector<std::byte> embedding_to_le_bytes(std::span<const float> values) {
  std::vector<std::byte> bytes;
  bytes.reserve(values.size() * 4);
  for (const float value : values) {
    const std::uint32_t bits = to_bits(value);
    // The lowest byte goes first: 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::byte>((bits >> shift) & 0xFF));
  }
  return bytes;
}

float embedding_value_at(std::span<const std::byte> bytes, std::size_t index) {
  const std::size_t at = index * 4;
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | std::to_integer<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]);
  return from_bits(bits);
}

std::vector<float> embedding_from_le_bytes(std::span<const std::byte> bytes) {
  std::vector<float> values;
  values.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size() / 4; ++i) values.push_back(embedding_value_at(bytes, i));
  return values;
}

}  // namespace marlovent::search
