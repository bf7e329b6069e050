/*
 * Turns the bytes of a clipboard text target into UTF-8. text_of_target picks the decoding from
 * the type name, and compound text goes through a decoder that walks the bytes once and follows
 * the escape sequences that switch character sets. Sets that need iconv gather their bytes in a
 * pending run, which is converted in one go when the set changes or other output is due. That run
 * has to be flushed before anything else is written, or the text would come out in the wrong
 * order. Input that cannot be decoded becomes U+FFFD and never stops the conversion.
 */
#include "platform/clip_text.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

#include "core/utf8.h"

namespace marlovent::platform {

namespace {

constexpr char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;
constexpr char32_t kReplacement = 0xFFFD;

// One iconv conversion, closed on every path.
class Iconv {
 public:
  // iconv_open reports failure as (iconv_t)-1, not as null. The caller has to check ok() before
  // append().
  explicit Iconv(const char* from) : handle_(iconv_open("UTF-8", from)) {}
  ~Iconv() {
    if (ok()) iconv_close(handle_);
  }
  // A copy would close the same handle twice.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The bytes as UTF-8; `unit` bytes that do not convert become one U+FFFD.
  void append(std::string& out, std::string_view bytes, std::size_t unit) {
    // iconv takes a non-const pointer but only moves it along; the input bytes are not written.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[256];
    while (in_left > 0) {
      char* to = buffer;
      std::size_t to_left = sizeof(buffer);
      const std::size_t done = iconv(handle_, &in, &in_left, &to, &to_left);
      // Output is kept even when the call failed, since iconv may have converted a good stretch
      // before it stopped.
      out.append(buffer, static_cast<std::size_t>(to - buffer));
      if (done != static_cast<std::size_t>(-1)) break;
      // The buffer is full but the input is fine, so the next round goes on from where iconv left
      // `in`.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut short at the end).
      core::append_utf8(out, kReplacement);
      // The clamp covers a character cut short at the end. unit is at least 1, so each failure
      // consumes input and the loop ends.
      const std::size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
      // Puts the conversion back in its initial state, so that a bad character does not affect the
      // ones after it.
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t handle_;
};

// A character set a designation puts into GL or GR.
struct Charset {
  // The kind fixes how many bytes graphic() takes for a character: two for a pair in Iconv94x2,
  // one for the others. A null iconv_name marks a set whose width is known but whose characters
  // are not.
  enum class Kind { Ascii, JisRoman, JisKatakana, Latin1Right, Iconv96, Iconv94x2, Unknown } kind = Kind::Ascii;
  // The iconv name of the 8-bit form, for the two iconv kinds.
  const char* iconv_name = nullptr;
};

// Each case returns a value, so escape() dereferences the result without a check.
std::optional<Charset> charset_94(char final) {
  switch (final) {
    case 'B': return Charset{Charset::Kind::Ascii};
    case 'J': return Charset{Charset::Kind::JisRoman};
    case 'I': return Charset{Charset::Kind::JisKatakana};
    default: return Charset{Charset::Kind::Unknown};
  }
}

Charset charset_96(char final) {
  switch (final) {
    case 'A': return Charset{Charset::Kind::Latin1Right};
    case 'B': return Charset{Charset::Kind::Iconv96, "ISO-8859-2"};
    case 'C': return Charset{Charset::Kind::Iconv96, "ISO-8859-3"};
    case 'D': return Charset{Charset::Kind::Iconv96, "ISO-8859-4"};
    case 'F': return Charset{Charset::Kind::Iconv96, "ISO-8859-7"};
    case 'G': return Charset{Charset::Kind::Iconv96, "ISO-8859-6"};
    case 'H': return Charset{Charset::Kind::Iconv96, "ISO-8859-8"};
    case 'L': return Charset{Charset::Kind::Iconv96, "ISO-8859-5"};
    case 'M': return Charset{Charset::Kind::Iconv96, "ISO-8859-9"};
    // The bytes still gather as single-byte characters, and flush() writes one U+FFFD for each.
    default: return Charset{Charset::Kind::Iconv96, nullptr};
  }
}

// The double-byte sets as their EUC forms, which carry each byte with its
// high bit set. One we do not know still takes two bytes a character.
Charset charset_94x2(char final) {
  switch (final) {
    case 'A': return Charset{Charset::Kind::Iconv94x2, "EUC-CN"};
    case 'B': return Charset{Charset::Kind::Iconv94x2, "EUC-JP"};
    case 'C': return Charset{Charset::Kind::Iconv94x2, "EUC-KR"};
    default: return Charset{Charset::Kind::Iconv94x2, nullptr};
  }
}

// Decodes one text and is used once, since run() moves the output away. pos_ is the next unread
// byte, and each handler must move it forward or run() would not end. gl_ and gr_ are the sets in
// force for bytes below 0x80 and from 0xA0 up.
class CompoundTextDecoder {
 public:
  explicit CompoundTextDecoder(std::string_view bytes) : in_(bytes) {}

  std::string run() {
    while (pos_ < in_.size()) {
      const auto byte = static_cast<unsigned char>(in_[pos_]);
      if (byte == static_cast<unsigned char>(kEsc)) {
        escape();
      } else if (byte == kCsi) {
        control_sequence();
      } else if (byte == '\t' || byte == '\n') {
        flush();
        out_.push_back(static_cast<char>(byte));
        ++pos_;
      } else if (byte == ' ') {
        flush();
        out_.push_back(' ');
        ++pos_;
      } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
        // There is no flush here, so a dropped control does not split a pending run.
        ++pos_;  // other controls carry no text
      } else {
        graphic(byte >= 0xA0 ? gr_ : gl_, byte);
      }
    }
    flush();
    return std::move(out_);
  }

 private:
  void graphic(const Charset& set, unsigned char byte) {
    const unsigned char low = byte & 0x7F;
    switch (set.kind) {
      case Charset::Kind::Ascii:
        flush();
        // ASCII in GR is not a thing; its right half would be Latin-1.
        core::append_utf8(out_, byte >= 0xA0 ? char32_t{byte} : char32_t{low});
        ++pos_;
        return;
      case Charset::Kind::Latin1Right:
        flush();
        // The high bit is restored because the set holds the right half: 0xE9 has low 0x69 and
        // gives U+00E9.
        core::append_utf8(out_, char32_t{static_cast<unsigned char>(low | 0x80)});
        ++pos_;
        return;
      case Charset::Kind::JisRoman:
        flush();
        // JIS X 0201 Roman differs from ASCII in two places: 0x5C is the yen sign and 0x7E the
        // overline.
        core::append_utf8(out_, low == 0x5C ? char32_t{0xA5} : low == 0x7E ? char32_t{0x203E} : char32_t{low});
        ++pos_;
        return;
      case Charset::Kind::JisKatakana:
        flush();
        // Maps onto the half-width katakana block: 0xB1 has low 0x31, and 0xFF61 + 0x10 gives
        // U+FF71.
        core::append_utf8(out_, low >= 0x21 && low <= 0x5F ? static_cast<char32_t>(0xFF61 + (low - 0x21)) : kReplacement);
        ++pos_;
        return;
      case Charset::Kind::Iconv96:
        pend(set.iconv_name, 1);
        pending_.push_back(static_cast<char>(low | 0x80));
        ++pos_;
        return;
      case Charset::Kind::Iconv94x2: {
        pend(set.iconv_name, 2);
        // The second byte must lie in 0x21 to 0x7E once its high bit is ignored. If it does not,
        // only the first byte is used up, so an escape, a tab or a line feed after a lone byte is
        // still read as itself.
        const bool pair = pos_ + 1 < in_.size() && (static_cast<unsigned char>(in_[pos_ + 1]) & 0x7F) >= 0x21 &&
                          (static_cast<unsigned char>(in_[pos_ + 1]) & 0x7F) <= 0x7E;
        if (!pair) {
          flush();
          core::append_utf8(out_, kReplacement);
          ++pos_;
          return;
        }
        // Both bytes get the high bit that the EUC form wants, whichever half they came from: 0x30
        // 0x21 is stored as 0xB0 0xA1.
        pending_.push_back(static_cast<char>(low | 0x80));
        pending_.push_back(static_cast<char>(in_[pos_ + 1] | 0x80));
        pos_ += 2;
        return;
      }
      case Charset::Kind::Unknown:
        flush();
        core::append_utf8(out_, kReplacement);
        ++pos_;
        return;
    }
  }

  // Bytes of an iconv set gather until the set changes.
  void pend(const char* name, std::size_t unit) {
    // Compares pointers, not text, as the names are the literals of the charset functions. The
    // unit is compared too, because unknown sets of either width share the null name.
    if (pending_name_ != name || pending_unit_ != unit) flush();
    pending_name_ = name;
    pending_unit_ = unit;
  }

  void flush() {
    if (pending_.empty()) return;
    Iconv conversion(pending_name_ != nullptr ? pending_name_ : "");
    if (pending_name_ != nullptr && conversion.ok()) {
      conversion.append(out_, pending_, pending_unit_);
    } else {
      // One U+FFFD stands for each character, not each byte: six pending bytes of a double-byte
      // set give three.
      for (std::size_t i = 0; i < pending_.size(); i += pending_unit_) core::append_utf8(out_, kReplacement);
    }
    pending_.clear();
  }

  void escape() {
    flush();
    const std::string_view rest = in_.substr(pos_ + 1);
    // Reads past the end give NUL, which none of the known sequences accept, so one that is cut
    // short falls through to the last branch.
    const auto at = [&](std::size_t i) { return i < rest.size() ? rest[i] : '\0'; };
    if (at(0) == '(' && at(1) != '\0') {
      gl_ = *charset_94(at(1));
      pos_ += 3;
    } else if (at(0) == ')' && at(1) != '\0') {
      gr_ = *charset_94(at(1));
      pos_ += 3;
    } else if (at(0) == '-' && at(1) != '\0') {
      gr_ = charset_96(at(1));
      pos_ += 3;
    } else if (at(0) == '$' && (at(1) == '(' || at(1) == ')') && at(2) != '\0') {
      (at(1) == '(' ? gl_ : gr_) = charset_94x2(at(2));
      pos_ += 4;
    } else if (at(0) == '%' && at(1) == 'G') {
      utf8_segment(pos_ + 3);
    } else if (at(0) == '%' && at(1) == '/' && at(2) >= '0' && at(2) <= '4' && rest.size() >= 5) {
      // An extended segment of a named encoding: its length is in the two
      // bytes after the form, and it is skipped whole.
      const std::size_t m = static_cast<unsigned char>(at(3)) & 0x7F;
      const std::size_t l = static_cast<unsigned char>(at(4)) & 0x7F;
      // The length has seven bits in each byte: 0x81 and 0x85 give 1 * 128 + 5 = 133. The 6 covers
      // ESC, "%", "/", the form byte and the two length bytes, and the clamp handles a segment cut
      // short.
      pos_ = std::min(in_.size(), pos_ + 6 + m * 128 + l);
    } else {
      // An escape sequence we do not know: intermediates, then the final.
      std::size_t i = 0;
      while (i < rest.size() && static_cast<unsigned char>(rest[i]) >= 0x20 &&
             static_cast<unsigned char>(rest[i]) <= 0x2F) {
        ++i;
      }
      // An ESC at the very end moves by 1 + 0, so the position still advances.
      pos_ += 1 + std::min(rest.size(), i + 1);
    }
  }

  // UTF-8 up to ESC % @ (or the end).
  void utf8_segment(std::size_t start) {
    const std::size_t end = in_.find("\x1B%@", start);
    const std::string_view segment = in_.substr(start, end == std::string_view::npos ? in_.npos : end - start);
    // Appends directly, which keeps the order because escape() has already flushed. gl_ and gr_
    // stay as they were for the text after the segment.
    out_ += core::to_valid_utf8_lossy(segment);
    pos_ = end == std::string_view::npos ? in_.size() : end + 3;
  }

  // CSI parameters, intermediates and a final byte: direction changes,
  // which carry no text.
  void control_sequence() {
    flush();
    ++pos_;
    while (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) >= 0x20 &&
           static_cast<unsigned char>(in_[pos_]) <= 0x3F) {
      ++pos_;
    }
    // The final byte is skipped whatever it is; the text may also end before it.
    if (pos_ < in_.size()) ++pos_;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string out_;
  // The starting state of compound text: ASCII on the left, the right half of ISO 8859-1 on the
  // right.
  Charset gl_{Charset::Kind::Ascii};
  Charset gr_{Charset::Kind::Latin1Right};
  std::string pending_;
  const char* pending_name_ = nullptr;
  std::size_t pending_unit_ = 1;
};

// Matches without regard to ASCII case, but the charset must follow the prefix directly and end
// the type: quotes or a space make it an unknown type.
bool names_utf8_plain_text(std::string_view type) {
  constexpr std::string_view kPrefix = "text/plain;charset=";
  return type.size() > kPrefix.size() && core::ascii_iequals(type.substr(0, kPrefix.size()), kPrefix) &&
         (core::ascii_iequals(type.substr(kPrefix.size()), "utf-8") ||
          core::ascii_iequals(type.substr(kPrefix.size()), "utf8"));
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte is its own code point, so 0xE9 becomes the two bytes C3 A9. The unsigned cast keeps
  // it from being sign-extended into an invalid code point.
  for (const char c : bytes) core::append_utf8(out, char32_t{static_cast<unsigned char>(c)});
  return out;
}

std::string compound_text_to_utf8(std::string_view bytes) { return CompoundTextDecoder(bytes).run(); }

std::string text_of_target(std::string_view type, std::string_view bytes) {
  if (type == "UTF8_STRING" || names_utf8_plain_text(type)) return core::to_valid_utf8_lossy(bytes);
  if (type == "STRING") return latin1_to_utf8(bytes);
  if (type == "COMPOUND_TEXT") return compound_text_to_utf8(bytes);
  return core::is_valid_utf8(bytes) ? std::string(bytes) : latin1_to_utf8(bytes);
}

}  // namespace marlovent::platform
