/*
 * Checks the word-hashing embedding from text to stored bytes: text is split into lower-case
 * tokens, each token adds a signed count at a hashed index, the vector is scaled to length one,
 * and its floats become a little-endian blob. A JSON fixture supplies expected tokens, norms and
 * blobs for whole texts, and smaller tests pin single indexes and signs by hand. The last two
 * tests cover the Unicode lowercasing and white-space rules in core.
 */
#include "search/lexical_embedding.h"

#include <gtest/gtest.h>

#include <bit>
#include <fmt/format.h>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "core/utf8.h"
#include "core/unicode_tables.h"
#include "support/fixtures.h"

namespace marlovent::search {
namespace {

std::string to_hex(const std::vector<std::byte>& bytes) {
  std::vector<std::uint8_t> raw;
  for (const auto b : bytes) raw.push_back(std::to_integer<std::uint8_t>(b));
  return core::to_hex_lower(raw.data(), raw.size());
}

// Compares the bit pattern, so a difference in the last bit or between 0.0 and -0.0 shows up,
// which a float comparison with tolerance would miss.
std::string float_bits_hex(float value) {
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
}

// The words must equal those in the fixture's `result` entries.
std::string_view result_word(const core::Expected<LexicalEmbedding, LexicalEmbeddingError>& result) {
  if (result) return "ok";
  return result.error() == LexicalEmbeddingError::NoTokens ? "NoTokens" : "ZeroNorm";
}

TEST(LexicalEmbedding, EqualsTheIndependentGoldenVectorsBitForBit) {
  const core::Json golden = test_support::load_json_fixture("lexical_embeddings.json");
  ASSERT_EQ(golden["dimensions"], LEXICAL_EMBEDDING_DIMENSIONS);
  // A fixture that lost its entries would otherwise pass, since the loop below would check little
  // or nothing.
  ASSERT_GE(golden["embeddings"].size(), 20u);
  for (const auto& entry : golden["embeddings"]) {
    const std::string name = entry["name"].get<std::string>();
    SCOPED_TRACE(name);
    const std::string text = entry["text"].get<std::string>();
    EXPECT_EQ(lexical_tokens(text), entry["tokens"].get<std::vector<std::string>>());
    const auto embedding = compute_lexical_embedding(text);
    ASSERT_EQ(result_word(embedding), entry["result"].get<std::string>());
    EXPECT_EQ(source_text_hash(text), entry["source_text_hash"].get<std::string>());
    // Texts without an embedding end here, after their tokens, error and source hash were checked.
    // The blob size expected below is 384 floats of 4 bytes, 1536.
    if (!embedding) continue;
    EXPECT_EQ(embedding->dimensions, LEXICAL_EMBEDDING_DIMENSIONS);
    EXPECT_EQ(float_bits_hex(embedding->norm), entry["norm_bits"].get<std::string>());
    const auto blob = embedding_to_le_bytes(embedding->values);
    ASSERT_EQ(blob.size(), 1536u);
    EXPECT_EQ(to_hex(blob), entry["blob_hex"].get<std::string>());
  }
}

// Two different tokens put 1 at two indexes, so the norm is the square root of 2 and both values
// become 0.70710677. Three equal tokens add up to -3 at one index; the norm is 3 and the scaled
// value -1. The reported norm is therefore the length before scaling.
TEST(LexicalEmbedding, HashesTokensToTheDocumentedIndexesAndSigns) {
  const auto hello = compute_lexical_embedding("Hello, World!");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->values[172], 0.70710677f);
  EXPECT_EQ(hello->values[328], 0.70710677f);
  EXPECT_EQ(hello->norm, 1.4142135f);
  int nonzero = 0;
  for (const float v : hello->values) nonzero += v != 0.0f;
  EXPECT_EQ(nonzero, 2);

  const auto repeated = compute_lexical_embedding("Abc abc ABC");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->values[186], -1.0f);
  EXPECT_EQ(repeated->norm, 3.0f);

  const auto dotted = compute_lexical_embedding("\u0130");
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(dotted->values[379], 1.0f);

  // The two tokens fall on the same index with opposite signs and cancel out, so there are tokens
  // but no length to divide by.
  EXPECT_EQ(compute_lexical_embedding("ad ah").error(), LexicalEmbeddingError::ZeroNorm);
}

// Characters whose Alphabetic property the oracle cannot decide from its
// older character data.
TEST(LexicalEmbedding, MarksAndEnclosedLettersFollowTheAlphabeticProperty) {
  struct Case {
    std::string_view label;
    std::string_view text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"a combining accent is not a letter", "cafe\u0301 noir", {"cafe", "noir"}},
      {"a Devanagari vowel sign is alphabetic", "\u0915\u093f\u0924\u093e\u092c", {"\u0915\u093f\u0924\u093e\u092c"}},
      {"the virama is not", "\u0939\u093f\u0928\u094d\u0926\u0940", {"\u0939\u093f\u0928", "\u0926\u0940"}},
      {"a circled capital letter is alphabetic and lowers", "\u24b6b", {"\u24d0b"}},
      {"a letter of Unicode 16", "\U00016D40x", {"\U00016D40x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lexical_tokens(c.text), c.tokens);
  }
}

TEST(LexicalEmbedding, LittleEndianBlobsRoundTripAndIgnoreTrailingBytes) {
  const auto embedding = compute_lexical_embedding("React の表示が崩れる");
  ASSERT_TRUE(embedding.has_value());
  const auto blob = embedding_to_le_bytes(embedding->values);
  const auto back = embedding_from_le_bytes(blob);
  ASSERT_EQ(back.size(), embedding->values.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(embedding->values[i])) << i;
  }

  // The first four bytes read as 0xBF800000, which is -1.0; the fifth does not fill a float and is
  // dropped.
  const std::vector<std::byte> five = {std::byte{0x00}, std::byte{0x00}, std::byte{0x80}, std::byte{0xBF},
                                       std::byte{0x7F}};
  EXPECT_EQ(embedding_from_le_bytes(five), std::vector<float>{-1.0f});
  EXPECT_TRUE(embedding_to_le_bytes({}).empty());
}

TEST(LexicalEmbedding, SourceTextHashKeepsSurroundingSpaces) {
  EXPECT_EQ(source_text_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_NE(source_text_hash("invoice"), source_text_hash(" invoice"));
}

// A capital sigma after a letter at the end of a word becomes the final form, while the one
// standing alone becomes the ordinary form. append_lowercase is given one code point without its
// neighbours, so it cannot choose the final form.
TEST(UnicodeLowercase, WholeTextsGetTheFinalSigmaAndSingleCharactersDoNot) {
  EXPECT_EQ(core::unicode_lowercase("\u039f\u0394\u039f\u03a3 \u03a3"), "\u03bf\u03b4\u03bf\u03c2 \u03c3");
  EXPECT_EQ(core::unicode_lowercase("\u0130STANBUL"), "i\u0307stanbul");
  EXPECT_EQ(core::unicode_lowercase("STRASSE Stra\u00dfe \uff21"), "strasse stra\u00dfe \uff41");
  std::string single;
  core::append_lowercase(single, 0x03A3);
  EXPECT_EQ(single, "\u03c3");
}

// The trims and word splits of search use core's white-space rule; it must
// be the White_Space property of the same character data.
TEST(UnicodeWhiteSpace, TheProgramsRuleIsTheWhiteSpacePropertyOfTheTables) {
  const auto ranges = core::unicode_data::white_space_ranges();
  ASSERT_FALSE(ranges.empty());
  std::size_t at = 0;
  // Walks the code points and the ranges together; `at` only moves forward, so the ranges must be
  // sorted and must not overlap. The assertion stops at the first mismatch instead of reporting
  // thousands.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    while (at < ranges.size() && ranges[at].last < cp) ++at;
    const bool in_table = at < ranges.size() && ranges[at].first <= cp;
    ASSERT_EQ(core::is_unicode_whitespace(cp), in_table) << fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp));
  }
}

}  // namespace
}  // namespace marlovent::search
