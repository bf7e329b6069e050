/*
 * Decides whether a piece of text is a plain web address and hands only such text to the system's
 * browser opener. The address is trimmed, searched for forbidden characters, then cut into scheme,
 * authority, host and port, each checked in turn. The host must pass either the domain name or the
 * IPv4 test, and both walk its dot-separated parts through one helper. Every check is a refusal,
 * so the first one that fails ends the work.
 */
#include "setup/open_url.h"

#include <algorithm>
#include <cstddef>

#include "core/utf8.h"

namespace marlovent::shell {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Below 0x21 lie the ASCII controls and the space; 0x7F to 0x9F are DEL and the C1 controls. The
// last test adds the wider Unicode spaces.
bool is_control_or_space(char32_t cp) {
  return cp < 0x21 || (cp >= 0x7F && cp <= 0x9F) || core::is_unicode_whitespace(cp);
}

bool has_control_or_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_control_or_space(core::next_code_point(text, pos))) return true;
  }
  return false;
}

// Only ASCII passes, so an internationalized label has to come in its "xn--" form.
bool is_domain_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::ranges::all_of(label, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-'; });
}

// Calls `each` with every part between dots, empty parts included.
template <class Each>
bool all_labels(std::string_view host, Each each) {
  // "a..b" gives "a", "" and "b". The walk stops at the first part that `each` refuses, so a
  // callback that counts may not see them all.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (!each(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_domain_name(std::string_view host) {
  if (host.size() > 253 || host.empty() || host.back() == '.') return false;
  const std::size_t last_dot = host.rfind('.');
  // A name without a dot, such as "localhost", is refused.
  if (last_dot == std::string_view::npos) return false;
  const std::string_view top = host.substr(last_dot + 1);
  if (top.size() < 2 || !std::ranges::all_of(top, is_ascii_letter)) return false;
  return all_labels(host, is_domain_label);
}

bool is_ipv4_address(std::string_view host) {
  int labels = 0;
  const bool each_ok = all_labels(host, [&](std::string_view label) {
    ++labels;
    // Three digits at most keep the value under 1000, so the sum cannot overflow before it is
    // compared with 255.
    if (label.empty() || label.size() > 3 || !std::ranges::all_of(label, is_ascii_digit)) return false;
    int value = 0;
    for (const char c : label) value = value * 10 + (c - '0');
    return value <= 255;
  });
  // The count is needed as well: "1.2.3" has only valid parts, but three of them.
  return each_ok && labels == 4;
}

}  // namespace

bool is_valid_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, is_ascii_digit)) return false;
  long value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value <= 65535;
}

std::optional<std::string> browser_url(std::string_view text) {
  const std::string_view url = core::trim_unicode_whitespace(text);
  if (url.empty()) return std::nullopt;
  // Browsers read a backslash in a web address as a slash, which could end the host at another
  // place than the split below does.
  if (url.find('\\') != std::string_view::npos) return std::nullopt;
  if (has_control_or_space(url)) return std::nullopt;

  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  if (!core::ascii_iequals(scheme, "http") && !core::ascii_iequals(scheme, "https")) return std::nullopt;

  const std::string_view after = url.substr(separator + 3);
  // The authority ends at the first slash, question mark or hash, or at the end of the text:
  // "example.com:8443/a?b" gives "example.com:8443".
  const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@[]") != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  const auto colons = std::ranges::count(authority, ':');
  if (colons > 1) return std::nullopt;
  if (colons == 1) {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    // A colon promises a port, so "example.com:" is refused for its empty port.
    if (host.empty() || !is_valid_port(authority.substr(colon + 1))) return std::nullopt;
  }
  if (!is_domain_name(host) && !is_ipv4_address(host)) return std::nullopt;
  return std::string(url);
}

core::Expected<void, std::string> open_url_in_browser(platform::ShellOpen& shell, std::string_view url) {
  const auto checked = browser_url(url);
  if (!checked) return std::unexpected(std::string(kUrlRefusedText));
  // The checked copy is opened, not the argument, so what was examined and what the browser
  // receives are the same text.
  if (!shell.open_url(*checked)) return std::unexpected(std::string(kUrlOpenFailedText));
  return {};
}

}  // namespace marlovent::shell
