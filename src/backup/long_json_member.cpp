#include "backup/long_json_member.h"

#include <cstddef>

namespace marlovent::backup {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }

  void skip_space() {
    while (!done() && is_json_space(peek())) ++at_;
  }

  bool take(char c) {
    skip_space();
    if (done() || peek() != c) return false;
    ++at_;
    return true;
  }

  // A string from its opening quote; the span of its raw characters.
  std::optional<std::string_view> string() {
    skip_space();
    if (done() || peek() != '"') return std::nullopt;
    const std::size_t start = ++at_;
    // The next quote and the escapes before it are found with memchr: a
    // sealed backup's ciphertext runs to tens of megabytes. Each stretch is
    // searched once, so escapes cannot make the scan quadratic.
    std::size_t quote = text_.find('"', at_);
    while (quote != std::string_view::npos) {
      const std::size_t escape = text_.substr(at_, quote - at_).find('\\');
      if (escape == std::string_view::npos) {
        at_ = quote + 1;
        return text_.substr(start, quote - start);
      }
      at_ += escape + 2;  // the escaped character may be the quote itself
      if (at_ > quote) quote = at_ < text_.size() ? text_.find('"', at_) : std::string_view::npos;
    }
    at_ = text_.size();
    return std::nullopt;
  }

  // Any one value, stepping over strings whole; its well-formedness is
  // left to the parser that reads the text afterwards.
  bool skip_value() {
    skip_space();
    int depth = 0;
    while (!done()) {
      const char c = peek();
      if (c == '"') {
        if (!string()) return false;
        if (depth == 0) return true;
        continue;
      }
      if (depth == 0 && (c == ',' || c == '}' || c == ']')) return true;  // a number, a word
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_plain_byte(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

bool is_plain_string_text(std::string_view text) {
  // Blocks of a fixed size without an early exit, which the compiler runs
  // on whole vectors; byte by byte this was most of the split's time.
  constexpr std::size_t kBlock = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    bool plain = true;
    for (std::size_t i = 0; i < kBlock; ++i) plain &= is_plain_byte(bytes[at + i]);
    if (!plain) return false;
  }
  for (; at < text.size(); ++at) {
    if (!is_plain_byte(bytes[at])) return false;
  }
  return true;
}

}  // namespace

std::optional<LongJsonMember> split_long_json_member(std::string_view text, std::string_view key) {
  Scanner scan(text);
  if (!scan.take('{')) return std::nullopt;
  for (;;) {
    const auto name = scan.string();
    if (!name || !scan.take(':')) return std::nullopt;
    scan.skip_space();
    if (*name == key) {
      const std::size_t opening = scan.at();
      const auto value = scan.string();
      if (!value || !is_plain_string_text(*value)) return std::nullopt;
      LongJsonMember member;
      member.value = *value;
      member.rest.reserve(text.size() - value->size());
      member.rest.append(text.substr(0, opening + 1));
      member.rest.append(text.substr(scan.at() - 1));
      return member;
    }
    if (!scan.skip_value()) return std::nullopt;
    if (!scan.take(',')) return std::nullopt;
  }
}

}  // namespace marlovent::backup
