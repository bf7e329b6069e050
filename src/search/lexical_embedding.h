#pragma once

// The lexical embedding: a feature-hashing vector of a text's words that
// needs no model file. Stored vectors are compared with vectors computed by
// later runs, so every step here is fixed to the bit: tokenisation, hashing,
// summation order and single-precision rounding.

#include <cstddef>
#include "core/expected.h"
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::search {

inline constexpr std::size_t LEXICAL_EMBEDDING_DIMENSIONS = 384;
// 2^-23, the single-precision machine epsilon.
inline constexpr float LEXICAL_EMBEDDING_ZERO_NORM_LIMIT = 1.1920929e-7f;
inline constexpr std::string_view LEXICAL_EMBEDDING_MODEL_ID = "marlovent-lexical-embedding-v1";
// The version text stored with every vector; only equal versions are compared.
inline constexpr std::string_view LEXICAL_EMBEDDING_MODEL_VERSION = "marlovent-lexical-embedding-v1-d384";

struct LexicalEmbedding {
  std::vector<float> values;  // L2-normalised
  std::size_t dimensions = LEXICAL_EMBEDDING_DIMENSIONS;
  float norm = 0.0f;  // the length before normalisation
};

enum class LexicalEmbeddingError {
  NoTokens,
  ZeroNorm,
};

// ASCII letters and digits, "_" and "-"; above U+007F the Alphabetic
// characters and general category N.
bool is_lexical_token_char(char32_t cp);

// The text's tokens in order, repeats kept, each lower-cased character by
// character.
std::vector<std::string> lexical_tokens(std::string_view text);

core::Expected<LexicalEmbedding, LexicalEmbeddingError> compute_lexical_embedding(std::string_view text);

// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string source_text_hash(std::string_view text);

// 4 little-endian bytes per value, in order.
std::vector<std::byte> embedding_to_le_bytes(std::span<const float> values);
// One value per whole group of 4 bytes; 1 to 3 trailing bytes are ignored.
std::vector<float> embedding_from_le_bytes(std::span<const std::byte> bytes);
// The value `index` of such bytes, which must hold it whole.
float embedding_value_at(std::span<const std::byte> bytes, std::size_t index);

}  // namespace marlovent::search
