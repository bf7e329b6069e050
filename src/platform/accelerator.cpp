/*
 * Reads shortcut texts such as "Ctrl+Alt+F5" into a set of modifiers and one key code. Both
 * parsers cut the text at "+" in the same way and try each part as a modifier before treating it
 * as a key, so the modifier tables decide what counts as the key. parse_accelerator also looks the
 * key up and reports why a text fails, and parse_global_accelerator adds a rule about modifiers on
 * top of it. has_accelerator_form judges the shape alone and never consults the key tables. No
 * state is kept between calls.
 */
#include "platform/accelerator.h"

#include <array>
#include <optional>
#include <utility>

#include "core/utf8.h"

namespace marlovent::platform {
namespace {

// Folds only A to Z, without the locale, so bytes of a UTF-8 sequence must match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Applies a modifier name to `mods`; false when the part is no modifier.
bool apply_modifier(std::string_view part, Mods& mods) {
  static constexpr std::array<std::string_view, 4> ctrl{"Control", "Ctrl", "CommandOrControl", "CmdOrCtrl"};
  static constexpr std::array<std::string_view, 2> alt{"Alt", "Option"};
  static constexpr std::array<std::string_view, 4> win{"Command", "Cmd", "Meta", "Super"};
  const auto any_of = [&](const auto& names) {
    for (const std::string_view n : names) {
      if (equals_ascii_nocase(part, n)) return true;
    }
    return false;
  };
  // The assignment yields true, so each of these lines sets the flag and reports the match at
  // once. Setting a flag twice does no harm, which is why a repeated modifier passes here.
  if (any_of(ctrl)) return mods.ctrl = true;
  if (any_of(alt)) return mods.alt = true;
  if (equals_ascii_nocase(part, "Shift")) return mods.shift = true;
  if (any_of(win)) return mods.win = true;
  return false;
}

// The part must not be empty, because part[0] is read unchecked; parse_accelerator drops empty
// parts first.
std::optional<Vk> key_named(std::string_view part) {
  if (part.size() == 1) {
    const char c = part[0];
    if (const Vk letter_or_digit = vk_for_char(c); letter_or_digit.code != 0) return letter_or_digit;
    static constexpr std::array<std::pair<char, Vk>, 11> punctuation{{
        {'`', VK_OEM_3},
        {'-', VK_OEM_MINUS},
        {'=', VK_OEM_PLUS},
        {'[', Vk{0xDB}},
        {']', Vk{0xDD}},
        {'\\', Vk{0xDC}},
        {';', VK_OEM_1},
        {'\'', Vk{0xDE}},
        {',', VK_OEM_COMMA},
        {'.', VK_OEM_PERIOD},
        {'/', VK_OEM_2},
    }};
    for (const auto& [ch, vk] : punctuation) {
      if (ch == c) return vk;
    }
    return std::nullopt;
  }
  // A lone "F" was already taken as a letter above. At most two digits follow, so n stays below
  // 100 and cannot overflow. "F12" gives n = 12 and the code VK_F1 + 11; "F05" and "F25" are
  // refused.
  if ((part[0] == 'F' || part[0] == 'f') && part.size() <= 3) {
    int n = 0;
    for (const char c : part.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24 && part[1] != '0') return Vk{static_cast<std::uint16_t>(VK_F1.code + n - 1)};
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, Vk>, 21> named{{
      {"Space", VK_SPACE},    {"Tab", VK_TAB},       {"Enter", VK_RETURN},
      {"Return", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Esc", VK_ESCAPE},
      {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Insert", VK_INSERT},
      {"Home", VK_HOME},      {"End", VK_END},       {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT},  {"Up", VK_UP},         {"Down", VK_DOWN},
      {"Left", VK_LEFT},      {"Right", VK_RIGHT},   {"PrintScreen", VK_SNAPSHOT},
      {"Plus", VK_OEM_PLUS},  {"ArrowUp", VK_UP},    {"ArrowDown", VK_DOWN},
  }};
  for (const auto& [name, vk] : named) {
    if (equals_ascii_nocase(part, name)) return vk;
  }
  if (equals_ascii_nocase(part, "ArrowLeft")) return VK_LEFT;
  if (equals_ascii_nocase(part, "ArrowRight")) return VK_RIGHT;
  return std::nullopt;
}

}  // namespace

core::Expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::optional<Vk> key;
  std::size_t start = 0;
  // The bound is inclusive because start may equal the size after a trailing "+", which gives one
  // last empty part. Without a further "+", end is the size and start becomes size + 1, which ends
  // the loop.
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    const std::string_view part = core::trim_ascii_whitespace(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    if (apply_modifier(part, out.mods)) continue;
    // An unknown name is reported before a second key, so "A+Foo" gives the unknown key error.
    const auto named = key_named(part);
    if (!named) return std::unexpected(std::string("the shortcut names a key this desktop does not know"));
    if (key) return std::unexpected(std::string("a shortcut has exactly one key besides its modifiers"));
    key = named;
  }
  if (!key) return std::unexpected(std::string("the shortcut has no key besides its modifiers"));
  out.key = *key;
  return out;
}

bool has_accelerator_form(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative
    // and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  Mods seen{};
  int keys = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    const std::string_view part = core::trim_ascii_whitespace(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    // A fresh Mods shows which modifier this part alone sets, so two names of one modifier count
    // as a repeat: "Ctrl+CmdOrCtrl+Q" fails because both set ctrl.
    Mods one{};
    if (!apply_modifier(part, one)) {
      ++keys;
      continue;
    }
    if ((one.ctrl && seen.ctrl) || (one.alt && seen.alt) || (one.shift && seen.shift) || (one.win && seen.win)) {
      return false;
    }
    apply_modifier(part, seen);
  }
  return keys == 1;
}

core::Expected<Accelerator, std::string> parse_global_accelerator(std::string_view text) {
  auto parsed = parse_accelerator(text);
  // Parse errors pass through unchanged; the modifier rule applies only to a text that parsed.
  if (!parsed) return parsed;
  if (!parsed->mods.ctrl && !parsed->mods.alt && !parsed->mods.win) {
    return std::unexpected(
        std::string("a shortcut needs Ctrl, Alt or Super: without them it would take keys from ordinary typing"));
  }
  return parsed;
}

}  // namespace marlovent::platform
