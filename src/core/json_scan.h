#pragma once
// Steps over JSON text one character at a time and tells the brackets that
// stand outside strings. Every depth count and object finder of the program
// walks text this way; one walker keeps strings and their escapes skipped
// alike in all of them.

namespace marlovent::core {

class JsonBracketScan {
 public:
  enum class Step { Other, Open, Close };

  // `Open` for `[` or `{`, `Close` for `]` or `}`, outside strings; the
  // caller looks at the character where it tells the two kinds apart.
  Step step(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return Step::Other;
    }
    switch (c) {
      case '"': in_string_ = true; return Step::Other;
      case '[':
      case '{': return Step::Open;
      case ']':
      case '}': return Step::Close;
      default: return Step::Other;
    }
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace marlovent::core
