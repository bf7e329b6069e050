#include "privacy/secret_like.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/utf8.h"

namespace marlovent::privacy {
namespace {

std::string bullets(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SecretLike, DetectsEachRuleAndOnlyItsTriggers) {
  struct Case {
    std::string text;
    std::optional<std::string> reason;
  } cases[] = {
      {"", std::nullopt},
      {" \t\n\u3000", std::nullopt},
      {"-----begin rsa private key-----\nMIIE", "private key header"},
      {"notes\n-----BEGIN OPENSSH PRIVATE KEY-----\nabc", "private key header"},
      {"-----BEGIN PUBLIC KEY-----", std::nullopt},
      {"Authorization: Bearer x", "Authorization: Bearer"},
      {"authorization: bearer    ", std::nullopt},
      {"Authorization:Bearer abcdef", std::nullopt},
      {"Authorization: Bearer\tabcdef", std::nullopt},
      {"ghp_" + std::string(7, 'a'), std::nullopt},
      {"ghp_" + std::string(8, 'a'), "GitHub token"},
      {"token GITHUB_PAT_" + std::string(8, 'Z'), "GitHub token"},
      {"xoxb-" + std::string(7, '1'), std::nullopt},
      {"xoxp-" + std::string(8, '1'), "Slack token"},
      {"task-" + std::string(12, 'q'), "OpenAI style token"},  // "sk-" inside a word
      {"sk-" + std::string(11, 'q'), std::nullopt},
      {"AKIA" + std::string(15, 'A'), std::nullopt},
      {"akia" + std::string(16, '7'), "AWS access key"},
      {"card 4111 1111 1111 1111", "payment card number"},
      {"4111-1111-1111-1111", "payment card number"},
      {"4111.1111.1111.1111", std::nullopt},
      {"4111 1111\n1111 1111", std::nullopt},
      {std::string(16, '4'), std::nullopt},
      {"41111111111111111111", std::nullopt},  // 20 digits never pass
      {"seed phrase: " + repeat("word ", 11), std::nullopt},
      {"seed phrase: " + repeat("word ", 12), "recovery phrase"},
      {"Recovery Phrase " + repeat("a ", 20) + repeat("ok ", 11), std::nullopt},
      {"Authorization: Bearer xoxb-" + std::string(10, 'a'), "Authorization: Bearer"},
      // A marker found inside a longer run of dashes, after text that is not
      // ASCII, and cut short at the very end.
      {"----------BEGIN PRIVATE KEY-----", "private key header"},
      {"\u30e1\u30e2 -----BEGIN EC PRIVATE KEY-----", "private key header"},
      {"-----BEGIN PRIVATE KEY----", std::nullopt},
      {"\u00c4 AuThOrIzAtIoN: BeArEr t", "Authorization: Bearer"},
      {"authorization: bearer", std::nullopt},
      {"\u00e9 MNEMONIC PHRASE " + repeat("Ab ", 12), "recovery phrase"},
      {"a long line of words and then AKIA" + std::string(16, 'Q'), "AWS access key"},
      {std::string(9, 'a') + "kia" + std::string(16, '7'), "AWS access key"},
      {"words, then akia" + std::string(15, '7'), std::nullopt},
      // The first rule of the table that matches anywhere wins, not the
      // first match in the text.
      {"sk-" + std::string(12, 'q') + " xoxb-" + std::string(8, '1'), "Slack token"},
      {"xoxp-" + std::string(8, '1') + " ghs_" + std::string(8, 'z'), "GitHub token"},
      {"gho_" + std::string(7, 'z') + " sk-" + std::string(12, 'q'), "OpenAI style token"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_secret_like(c.text), c.reason) << c.text;
}

TEST(SecretLike, CardNumbersFollowLuhnWithinThirteenToNineteenDigits) {
  EXPECT_TRUE(luhn_check_digits("4111111111111111"));
  EXPECT_FALSE(luhn_check_digits("4111111111111112"));
  EXPECT_FALSE(luhn_check_digits("0000000000000"));          // one repeated digit
  EXPECT_FALSE(luhn_check_digits("411111111111"));           // 12 digits
  EXPECT_TRUE(luhn_check_digits("4222222222222"));           // 13 digits
  // Two short numbers separated by spaces form one run that passes together.
  EXPECT_TRUE(contains_payment_card_number("411111 1111111111"));
  EXPECT_FALSE(contains_payment_card_number("411111x1111111111"));
}

TEST(SecretLike, TokenSpanRunsFromThePrefixToTheLastTokenCharacter) {
  const std::string text = "x ghp_abcdEFGH12_-/rest";
  EXPECT_EQ(match_token_rule(text, "ghp_", 8), (TokenSpan{2, 18}));
  // A too-short first occurrence does not hide a later one.
  EXPECT_EQ(match_token_rule("ghp_ab ghp_12345678", "ghp_", 8), (TokenSpan{7, 19}));
  EXPECT_EQ(find_cloud_access_key("id=AKIAABCDEFGHIJKLMNOP."), (TokenSpan{3, 23}));
}

TEST(SecretLike, RuleSpecificPreviewsShowOnlyTheKindAndThePrefixAsTyped) {
  struct Case {
    std::string text;
    std::string preview;
  } cases[] = {
      {"x -----begin ec private key----- y", "-----BEGIN EC PRIVATE KEY----- " + bullets(12)},
      {"AUTHORIZATION: BEARER abc", "Authorization: Bearer " + bullets(14)},
      {"see GhP_" + std::string(20, 'x'), "GhP_" + bullets(16)},
      {"xoxb-" + std::string(8, 'a') + " ghp_1 then GHP_" + std::string(8, 'b'), "GHP_" + bullets(16)},
      {"AkIa" + std::string(16, 'B'), "AkIa" + bullets(16)},
      {"pay 4111 1111 1111 1111 now", "payment card " + bullets(12)},
      {"mnemonic phrase " + repeat("abc ", 12), "recovery phrase " + bullets(12)},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret_like_preview(c.text), c.preview) << c.text;
}

TEST(SecretLike, GenericPreviewRevealsAtMostAQuarterAtEitherEnd) {
  struct Case {
    std::string text;
    std::string preview;
  } cases[] = {
      {"", bullets(8)},
      {"   ", bullets(8)},
      {"twelve chars", bullets(8)},
      // 13 characters: 3 leading and 3 trailing (a quarter), not 8 and 5.
      {"abcdefghijklm", "abc" + bullets(8) + "klm"},
      {"abcdefghijklmnopqrstuvwx", "abcdef" + bullets(8) + "stuvwx"},  // 24
      {"abcdefghijklmnopqrstuvwxyzABCDEF", "abcdefgh" + bullets(8) + "ABCDEF"},  // 32: 8 and 6
      {std::string(100, 'z'), std::string(8, 'z') + bullets(8) + std::string(6, 'z')},
      // White space collapses first; characters, not bytes, are counted.
      {"  日本語の  秘密の  テキストです  ", "日本語" + bullets(8) + "トです"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret_like_preview(c.text), c.preview) << c.text;
}

}  // namespace
}  // namespace marlovent::privacy
