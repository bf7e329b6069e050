/*
 * Judges a request head from the raw bytes received so far, keeping no state, so a caller with
 * more bytes passes the whole buffer again. screen_head finds where the head ends, splits its
 * request line, then looks for the token in the target's query and, failing that, in the Cookie
 * headers. RequestGuard makes the token comparisons.
 */
#include "hosts/web/head_screen.h"

#include <optional>

namespace marlovent::host::web {
namespace {

// Also drops a trailing CR, since lines here are cut at LF and keep the CR before it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The end of the head: after its blank line (CR LF or a bare LF, as the
// server's own reader takes both).
std::optional<std::size_t> head_end(std::string_view bytes) {
  // For "A\r\n\r\n" the LF at 2 is followed by CR LF, so the end is 5, one past the blank line.
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    const std::string_view rest = bytes.substr(at + 1);
    if (rest.starts_with("\n")) return at + 2;
    if (rest.starts_with("\r\n")) return at + 3;
  }
  return std::nullopt;
}

// The printed link's token: `t` in the query of "/".
bool link_token_ok(std::string_view target, const RequestGuard& guard) {
  // A `t` on any path other than "/" does not count.
  if (!target.starts_with("/?")) return false;
  std::string_view query = target.substr(2);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The last pair has no '&'; npos + 1 would wrap to 0 and repeat the same query forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.starts_with("t=") && guard.token_matches(pair.substr(2))) return true;
  }
  return false;
}

}  // namespace

HeadScreen screen_head(std::string_view bytes, const RequestGuard& guard) {
  // Blank lines before a request line are skipped, as the server does.
  while (bytes.starts_with("\r\n") || bytes.starts_with("\n")) bytes.remove_prefix(bytes.front() == '\r' ? 2 : 1);
  const auto end = head_end(bytes);
  // Without a blank line, 16384 bytes are already too many; a complete head of exactly that length
  // still passes the next check.
  if (!end) return {bytes.size() >= kMaxHeadBytes ? HeadScreen::Verdict::TooLarge : HeadScreen::Verdict::Incomplete};
  if (*end > kMaxHeadBytes) return {HeadScreen::Verdict::TooLarge};
  std::string_view head = bytes.substr(0, *end);

  const auto line_end = head.find('\n');
  const std::string_view request_line = trim(head.substr(0, line_end));
  head.remove_prefix(line_end + 1);
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  // "GET /" has a single space, so both searches find the same one and there is no target to cut
  // out.
  if (first_space == std::string_view::npos || last_space == first_space) return {HeadScreen::Verdict::NoToken};
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view path = target.substr(0, target.find('?'));

  bool token = link_token_ok(target, guard);
  while (!token && !head.empty()) {
    const auto next = head.find('\n');
    const std::string_view line = head.substr(0, next);
    head = next == std::string_view::npos ? std::string_view() : head.substr(next + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // A Cookie header that fails does not end the search; a later one may still match.
    if (same_name(trim(line.substr(0, colon)), "Cookie")) token = guard.cookie_ok(trim(line.substr(colon + 1)));
  }
  // event_stream is set whatever the verdict, so it means nothing without Token.
  return {token ? HeadScreen::Verdict::Token : HeadScreen::Verdict::NoToken, method == "GET" && path == "/events"};
}

}  // namespace marlovent::host::web
