#pragma once

// Whether a text looks like a secret, and a preview of it that shows no more
// than the kind of secret. Pure: no state, no settings, never fails. Plain
// substring searches and single passes, ASCII-only case folding (which keeps
// byte offsets, so an offset in the folded copy indexes the input).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::privacy {

enum class SecretLikeKind {
  PrivateKey,
  BearerHeader,
  GitHubToken,
  SlackToken,
  OpenAiToken,
  AwsAccessKey,
  PaymentCard,
  RecoveryPhrase,
};

// The fixed English reason label of a kind, e.g. "Authorization: Bearer".
std::string_view secret_like_reason(SecretLikeKind kind);

inline constexpr std::size_t RECOVERY_PHRASE_MIN_WORDS = 12;

struct TokenSpan {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last token character
  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

// The reason label of the first rule that matches, or none.
std::optional<std::string> detect_secret_like(std::string_view text);
std::optional<SecretLikeKind> detect_secret_like_kind(std::string_view text);

// A preview with the sensitive part replaced by U+2022 bullets; for text
// that matches no rule (items of private applications) a generic preview.
std::string mask_secret_like_preview(std::string_view text);

std::optional<TokenSpan> match_token_rule(std::string_view text, std::string_view prefix, std::size_t minimum_tail);
std::optional<TokenSpan> find_cloud_access_key(std::string_view text);
bool contains_payment_card_number(std::string_view text);
bool luhn_check_digits(std::string_view digits);
bool contains_recovery_phrase(std::string_view text);

}  // namespace marlovent::privacy
