#include "privacy/secret_like.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"
#include "core/text_helpers.h"

namespace marlovent::privacy {
namespace {

constexpr std::array<std::string_view, 4> PRIVATE_KEY_MARKERS = {
    "-----BEGIN PRIVATE KEY-----",
    "-----BEGIN RSA PRIVATE KEY-----",
    "-----BEGIN EC PRIVATE KEY-----",
    "-----BEGIN OPENSSH PRIVATE KEY-----",
};

constexpr std::string_view BEARER_HEADER = "authorization: bearer ";
constexpr std::string_view BEARER_PREVIEW = "Authorization: Bearer ";

struct TokenPrefixRule {
  std::string_view prefix;
  std::size_t minimum_tail;
  SecretLikeKind kind;
};

// Every prefix starts with "g", "x" or "s", as the one-pass search of
// first_token_hit assumes.
constexpr std::array<TokenPrefixRule, 11> TOKEN_PREFIX_RULES = {{
    {"github_pat_", 8, SecretLikeKind::GitHubToken},
    {"ghp_", 8, SecretLikeKind::GitHubToken},
    {"gho_", 8, SecretLikeKind::GitHubToken},
    {"ghu_", 8, SecretLikeKind::GitHubToken},
    {"ghs_", 8, SecretLikeKind::GitHubToken},
    {"ghr_", 8, SecretLikeKind::GitHubToken},
    {"xoxb-", 8, SecretLikeKind::SlackToken},
    {"xoxp-", 8, SecretLikeKind::SlackToken},
    {"xoxa-", 8, SecretLikeKind::SlackToken},
    {"xoxr-", 8, SecretLikeKind::SlackToken},
    {"sk-", 12, SecretLikeKind::OpenAiToken},
}};
static_assert(std::all_of(TOKEN_PREFIX_RULES.begin(), TOKEN_PREFIX_RULES.end(), [](const TokenPrefixRule& rule) {
  return rule.prefix.front() == 'g' || rule.prefix.front() == 'x' || rule.prefix.front() == 's';
}));

constexpr std::string_view CLOUD_ACCESS_KEY_PREFIX = "akia";
constexpr std::size_t CLOUD_ACCESS_KEY_MIN_TAIL = 16;

constexpr std::array<std::string_view, 3> RECOVERY_WORDINGS = {"recovery phrase", "seed phrase", "mnemonic phrase"};

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first position at or after `from` where `needle` lies in `text`, ASCII
// letters compared without case: what finding it in a case-folded copy
// gives, without the copy. Every shown history row goes through these
// searches, so the first character is looked for eight bytes at a time:
// setting the case bit maps only "A" onto "a", and leaves other bytes where
// no letter lands.
std::size_t ascii_ifind(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  const auto first = static_cast<unsigned char>(ascii_fold(needle.front()));
  const unsigned char case_bit = is_ascii_letter(needle.front()) ? 0x20 : 0x00;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t i = from; i <= last;) {
    if constexpr (std::endian::native == std::endian::little) {
      if (i + sizeof(std::uint64_t) <= text.size()) {
        std::uint64_t block = 0;
        std::memcpy(&block, text.data() + i, sizeof block);
        const std::uint64_t differs = (block | (case_bit * kOnes)) ^ (first * kOnes);
        // A byte of `differs` is zero where the first character is; the
        // lowest flagged byte is always such a one.
        const std::uint64_t zeros = (differs - kOnes) & ~differs & kHighs;
        if (zeros == 0) {
          i += sizeof(std::uint64_t);
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
        if (i > last) break;
      }
    }
    if ((static_cast<unsigned char>(text[i]) | case_bit) == first &&
        core::ascii_iequals(text.substr(i, needle.size()), needle)) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

std::string bullets(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

std::optional<std::string_view> private_key_marker(std::string_view text) {
  for (const std::string_view marker : PRIVATE_KEY_MARKERS) {
    if (ascii_ifind(text, marker) != std::string_view::npos) return marker;
  }
  return std::nullopt;
}

bool has_bearer_header(std::string_view text) {
  const auto found = ascii_ifind(text, BEARER_HEADER);
  if (found == std::string_view::npos) return false;
  return !core::is_unicode_blank(text.substr(found + BEARER_HEADER.size()));
}

struct TokenHit {
  const TokenPrefixRule* rule;
  TokenSpan span;
};

// The first rule, in the table's order, that matches anywhere, with its
// first match: what match_token_rule gives rule by rule, in one pass over the
// text for all of them. A later rule's match only stops the search for
// rules after it. That rule-by-rule search skips the rest of a prefix whose
// tail was too short; a match starting inside it would end its tail at the
// same place, sooner, since every prefix is made of token characters.
std::optional<TokenHit> first_token_hit(std::string_view text) {
  std::optional<TokenHit> best;
  std::size_t rules_left = TOKEN_PREFIX_RULES.size();
  for (std::size_t at = 0; at < text.size() && rules_left > 0; ++at) {
    const char c = ascii_fold(text[at]);
    if (c != 'g' && c != 'x' && c != 's') continue;
    for (std::size_t r = 0; r < rules_left; ++r) {
      const TokenPrefixRule& rule = TOKEN_PREFIX_RULES[r];
      if (rule.prefix.front() != c || !core::ascii_iequals(text.substr(at, rule.prefix.size()), rule.prefix)) continue;
      std::size_t end = at + rule.prefix.size();
      while (end < text.size() && is_token_char(text[end])) ++end;
      if (end - (at + rule.prefix.size()) < rule.minimum_tail) continue;
      best = TokenHit{&rule, TokenSpan{at, end}};
      rules_left = r;
      break;
    }
  }
  return best;
}

// The generic preview keeps the start and end of the text readable, but
// never more than a quarter of it at either end, so a short private text is
// not shown almost whole.
std::string generic_preview(std::string_view text) {
  const std::string collapsed = core::collapse_whitespace(text);
  const std::size_t n = core::char_count(collapsed);
  if (n <= 12) return bullets(8);
  const std::size_t lead = std::min<std::size_t>(8, n / 4);
  const std::size_t trail = std::min<std::size_t>({6, n - 8, n / 4});
  const std::size_t lead_end = core::byte_offset_of_char(collapsed, lead);
  const std::size_t trail_start = core::byte_offset_of_char(collapsed, n - trail);
  std::string out = collapsed.substr(0, lead_end);
  out += bullets(8);
  out += collapsed.substr(trail_start);
  return out;
}

}  // namespace

std::string_view secret_like_reason(SecretLikeKind kind) {
  switch (kind) {
    case SecretLikeKind::PrivateKey: return "private key header";
    case SecretLikeKind::BearerHeader: return "Authorization: Bearer";
    case SecretLikeKind::GitHubToken: return "GitHub token";
    case SecretLikeKind::SlackToken: return "Slack token";
    case SecretLikeKind::OpenAiToken: return "OpenAI style token";
    case SecretLikeKind::AwsAccessKey: return "AWS access key";
    case SecretLikeKind::PaymentCard: return "payment card number";
    case SecretLikeKind::RecoveryPhrase: return "recovery phrase";
  }
  return "";
}

std::optional<TokenSpan> match_token_rule(std::string_view text, std::string_view prefix, std::size_t minimum_tail) {
  if (prefix.empty() || text.size() < prefix.size()) return std::nullopt;
  std::size_t from = 0;
  while (from + prefix.size() <= text.size()) {
    const std::size_t at = ascii_ifind(text, prefix, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + prefix.size();
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (end - (at + prefix.size()) >= minimum_tail) return TokenSpan{at, end};
    from = at + prefix.size();
  }
  return std::nullopt;
}

std::optional<TokenSpan> find_cloud_access_key(std::string_view text) {
  return match_token_rule(text, CLOUD_ACCESS_KEY_PREFIX, CLOUD_ACCESS_KEY_MIN_TAIL);
}

bool luhn_check_digits(std::string_view digits) {
  if (digits.size() < 13 || digits.size() > 19) return false;
  if (digits.find_first_not_of(digits.front()) == std::string_view::npos) return false;
  int sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    int d = *it - '0';
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

bool contains_payment_card_number(std::string_view text) {
  // A run of more than 19 digits never passes, so only its length is kept
  // beyond that.
  std::array<char, 20> run{};
  std::size_t length = 0;
  const auto passes = [&] { return length <= run.size() && luhn_check_digits(std::string_view(run.data(), length)); };
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (length < run.size()) run[length] = c;
      ++length;
    } else if (c == ' ' || c == '-') {
      continue;
    } else {
      if (length > 0 && passes()) return true;
      length = 0;
    }
  }
  return passes();
}

bool contains_recovery_phrase(std::string_view text) {
  for (const std::string_view wording : RECOVERY_WORDINGS) {
    const auto found = ascii_ifind(text, wording);
    if (found == std::string_view::npos) continue;
    std::size_t words = 0;
    std::size_t run = 0;
    for (std::size_t i = found + wording.size(); i <= text.size(); ++i) {
      if (i < text.size() && is_ascii_letter(text[i])) {
        ++run;
        continue;
      }
      if (run >= 2) ++words;
      run = 0;
    }
    if (words >= RECOVERY_PHRASE_MIN_WORDS) return true;
  }
  return false;
}

std::optional<SecretLikeKind> detect_secret_like_kind(std::string_view text) {
  if (core::is_unicode_blank(text)) return std::nullopt;
  if (private_key_marker(text)) return SecretLikeKind::PrivateKey;
  if (has_bearer_header(text)) return SecretLikeKind::BearerHeader;
  if (auto hit = first_token_hit(text)) return hit->rule->kind;
  if (find_cloud_access_key(text)) return SecretLikeKind::AwsAccessKey;
  if (contains_payment_card_number(text)) return SecretLikeKind::PaymentCard;
  if (contains_recovery_phrase(text)) return SecretLikeKind::RecoveryPhrase;
  return std::nullopt;
}

std::optional<std::string> detect_secret_like(std::string_view text) {
  const auto kind = detect_secret_like_kind(text);
  if (!kind) return std::nullopt;
  return std::string(secret_like_reason(*kind));
}

std::string mask_secret_like_preview(std::string_view text) {
  if (auto marker = private_key_marker(text)) return std::string(*marker) + " " + bullets(12);
  if (has_bearer_header(text)) return std::string(BEARER_PREVIEW) + bullets(14);
  if (auto hit = first_token_hit(text)) {
    return std::string(text.substr(hit->span.start, hit->rule->prefix.size())) + bullets(16);
  }
  if (auto span = find_cloud_access_key(text)) {
    return std::string(text.substr(span->start, CLOUD_ACCESS_KEY_PREFIX.size())) + bullets(16);
  }
  if (contains_payment_card_number(text)) return "payment card " + bullets(12);
  if (contains_recovery_phrase(text)) return "recovery phrase " + bullets(12);
  return generic_preview(text);
}

}  // namespace marlovent::privacy
