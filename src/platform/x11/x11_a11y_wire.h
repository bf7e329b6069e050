#pragma once

// The line protocol between the AT-SPI reader child and its client: one
// JSON object per line each way, one answer for every request.
//
// - Requests: {"op":"open"}; then, for the context it opened,
//   {"op":"focused","context":C}, {"op":"left","context":C},
//   {"op":"value_text","context":C},
//   {"op":"document_text","context":C,"max_chars":N},
//   {"op":"legacy_value","context":C}, {"op":"caret","context":C} and
//   {"op":"close","context":C}.
// - Answers: {"opened":C}, {"props":{...}} (to focused and left),
//   {"text":"..."|null},
//   {"caret":{"left":L,"top":T,"right":R,"bottom":B}|null},
//   {"fail":"unavailable"|"no_focused_element"}, {"error":"..."} for a
//   request the child refused; close has none, so that letting a context
//   go never waits on the child.
// - Decoding is strict: exact keys, exact types, numbers in range; what
//   does not fit is an error text, never a guess.

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "platform/a11y.h"

namespace marlovent::platform::x11 {

// Longest request line the child reads; requests are a few dozen bytes.
inline constexpr std::size_t kA11yRequestMaxBytes = 4096;
// Most characters one document read asks for.
inline constexpr std::size_t kA11yDocumentMaxChars = 1'000'000;
// Longest answer line: the largest document read, every character escaped.
inline constexpr std::size_t kA11yAnswerMaxBytes = 8 * 1024 * 1024;

enum class A11yOp : std::uint8_t { Open, Focused, ValueText, DocumentText, LegacyValue, Caret, Close, Left };

struct A11yRequest {
  A11yOp op = A11yOp::Open;
  std::uint64_t context = 0;  // all but Open
  std::size_t max_chars = 0;  // DocumentText only
  friend bool operator==(const A11yRequest&, const A11yRequest&) = default;
};

std::string encode_a11y_request(const A11yRequest& request);
core::Expected<A11yRequest, std::string> decode_a11y_request(std::string_view line);

std::string encode_a11y_opened(const core::Expected<std::uint64_t, A11yFail>& opened);
std::string encode_a11y_props(const core::Expected<ElementProps, A11yFail>& props);
std::string encode_a11y_text(const std::optional<std::string>& text);
std::string encode_a11y_caret(const std::optional<Rect>& caret);
std::string encode_a11y_error(std::string_view why);

// Each decodes the answer to one kind of request; an answer of another
// kind, an error answer or a malformed line is the outer error.
core::Expected<core::Expected<std::uint64_t, A11yFail>, std::string> decode_a11y_opened(std::string_view line);
core::Expected<core::Expected<ElementProps, A11yFail>, std::string> decode_a11y_props(std::string_view line);
core::Expected<std::optional<std::string>, std::string> decode_a11y_text(std::string_view line);
core::Expected<std::optional<Rect>, std::string> decode_a11y_caret(std::string_view line);

}  // namespace marlovent::platform::x11
