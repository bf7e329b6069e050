// The reader child's line protocol, and the client's handling of children
// that answer, break the line or never answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/x11/x11_a11y_client.h"
#include "platform/x11/x11_a11y_wire.h"

namespace marlovent::platform::x11 {
namespace {

using namespace std::chrono_literals;

TEST(A11yWire, RequestsRoundTrip) {
  // The last context is 2^64 - 1, which would lose digits if it passed through a floating-point
  // number. The document length is tried at the cap itself, which must still be accepted.
  const std::vector<A11yRequest> requests{
      {.op = A11yOp::Open},
      {.op = A11yOp::Focused, .context = 3},
      {.op = A11yOp::Left, .context = 9},
      {.op = A11yOp::ValueText, .context = 4},
      {.op = A11yOp::DocumentText, .context = 5, .max_chars = 100'001},
      {.op = A11yOp::DocumentText, .context = 6, .max_chars = kA11yDocumentMaxChars},
      {.op = A11yOp::LegacyValue, .context = 7},
      {.op = A11yOp::Caret, .context = 8},
      {.op = A11yOp::Close, .context = 18'446'744'073'709'551'615ULL},
  };
  for (const auto& request : requests) {
    const std::string line = encode_a11y_request(request);
    // A message ends at its line feed, so an encoded request must not contain one.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(decode_a11y_request(line), request) << line;
  }
}

TEST(A11yWire, MalformedRequestsAreRefused) {
  // The rows cover text that is not a JSON object, unknown ops, missing fields, wrong types,
  // values out of range and fields that do not belong to the op. Extra fields are refused and not
  // ignored: open takes no context, and left takes no max_chars.
  std::vector<std::string> lines{
      "",
      "not json",
      "[]",
      R"("open")",
      R"({})",
      R"({"op":1})",
      R"({"op":"delete"})",
      R"({"op":"open","context":1})",
      R"({"op":"focused"})",
      R"({"op":"focused","context":-1})",
      R"({"op":"focused","context":"1"})",
      R"({"op":"focused","context":1.5})",
      R"({"op":"focused","context":1,"extra":true})",
      R"({"op":"left"})",
      R"({"op":"left","context":1,"max_chars":5})",
      R"({"op":"document_text","context":1})",
      R"({"op":"document_text","context":1,"max_chars":-5})",
      R"({"op":"document_text","context":1,"max_chars":1000001})",
      R"({"op":"document_text","context":1,"max_chars":99999999999999999999})",
      R"({"op":"open"} trailing)",
  };
  // White space before a JSON value is allowed, so what follows the padding is a valid request and
  // only the length can be the reason to refuse it.
  std::string too_long(kA11yRequestMaxBytes + 1, ' ');
  too_long.append(R"({"op":"open"})");
  lines.push_back(too_long);
  // The brackets balance, so this is well-formed JSON nested 600 deep; it has to end in an
  // ordinary refusal like the other rows.
  std::string too_deep(600, '[');
  too_deep.append(600, ']');
  lines.push_back(too_deep);
  // Only the first 80 characters are printed, which keeps the padded line from flooding a failure
  // message.
  for (const auto& line : lines) EXPECT_FALSE(decode_a11y_request(line).has_value()) << line.substr(0, 80);
}

TEST(A11yWire, CaretAnswersRoundTripAndMalformedOnesAreRefused) {
  // An absent caret is a valid answer, so the decoder returns an optional inside its result: the
  // outer layer says whether the line was well formed, the inner whether there is a caret. The
  // rectangles try negative coordinates and the largest 32-bit value.
  for (const auto& caret : {std::optional<Rect>(), std::optional<Rect>(Rect{-1920, 40, -1919, 58}),
                            std::optional<Rect>(Rect{2'147'483'646, 0, 2'147'483'647, 1})}) {
    const auto decoded = decode_a11y_caret(encode_a11y_caret(caret));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, caret);
  }
  // The numbers must fit 32 bits, so 2147483648 is one too many, and a rectangle with left and
  // right both 5 has no width. A fail answer is no caret answer either.
  for (const std::string line : {
           R"({"caret":{"left":1,"top":2,"right":3}})",
           R"({"caret":{"left":1,"top":2,"right":3,"bottom":4,"x":0}})",
           R"({"caret":{"left":1,"top":2,"right":3,"bottom":null}})",
           R"({"caret":{"left":1,"top":2,"right":3,"bottom":2147483648}})",
           R"({"caret":{"left":5,"top":2,"right":5,"bottom":9}})",
           R"({"caret":[1,2,3,4]})",
           R"({"text":null})",
           R"({"fail":"unavailable"})",
       }) {
    EXPECT_FALSE(decode_a11y_caret(line).has_value()) << line;
  }
}

TEST(A11yWire, AnswersRoundTrip) {
  // Holds the extremes of each kind: a quote and a line feed that need escaping, the smallest
  // 32-bit control type and the largest process id. The control type is written as a subtraction
  // because 2147483648 does not fit an int and so cannot simply be negated.
  const ElementProps full{.name = "Pass\"word\n\u00e9",
                          .class_name = std::nullopt,
                          .localized_control_type = "password text",
                          .control_type = -2'147'483'647 - 1,
                          .is_password = true,
                          .pid = 4'294'967'295u,
                          .window_title = "*draft.txt \u2013 Mousepad"};
  // Failures reported by the child travel as answers too. A line carrying NoFocusedElement
  // therefore decodes successfully, and the failure sits in the inner result.
  for (const auto& props : {core::Expected<ElementProps, A11yFail>(full), core::Expected<ElementProps, A11yFail>(ElementProps{}),
                            core::Expected<ElementProps, A11yFail>(std::unexpected(A11yFail::NoFocusedElement)),
                            core::Expected<ElementProps, A11yFail>(std::unexpected(A11yFail::UiaUnavailable))}) {
    const auto decoded = decode_a11y_props(encode_a11y_props(props));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, props);
  }
  // No text and empty text must stay distinct, and the line feed inside the third text has to be
  // escaped to keep the answer on one line.
  for (const auto& text : {std::optional<std::string>(), std::optional<std::string>(""),
                           std::optional<std::string>("line one\nline two\t\u2603")}) {
    const std::string line = encode_a11y_text(text);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto decoded = decode_a11y_text(line);
    ASSERT_TRUE(decoded.has_value()) << line;
    EXPECT_EQ(*decoded, text);
  }
  using Opened = core::Expected<std::uint64_t, A11yFail>;
  const auto opened = decode_a11y_opened(encode_a11y_opened(9));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, Opened(9));
  const auto refused = decode_a11y_opened(encode_a11y_opened(std::unexpected(A11yFail::UiaUnavailable)));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, Opened(std::unexpected(A11yFail::UiaUnavailable)));
}

TEST(A11yWire, MalformedAnswersAreErrors) {
  // The remaining fields with valid values, so that a row built with it is refused for its own
  // part: once for a numeric name, once for a fail beside complete props.
  const std::string props_tail = R"(,"localized_control_type":null,"control_type":null,"is_password":false,"pid":null)";
  // Numbers are tried just outside their range, such as 2147483648 for the control type and
  // 4294967296 for the process id. A window_title may be missing, as in the replies the client
  // tests below accept, but when present it must not be a number.
  const std::vector<std::string> props_lines{
      "",
      "{",
      R"({"error":"unknown op"})",
      R"({"fail":"crashed"})",
      R"({"fail":1})",
      R"({"text":"x"})",
      R"({"props":null})",
      R"({"props":{}})",
      R"({"props":{"name":null,"class_name":null}})",
      R"({"props":{"name":1,"class_name":null)" + props_tail + "}}",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":"yes","pid":null}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":2147483648,"is_password":false,"pid":null}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":false,"pid":-1}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":false,"pid":4294967296}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":false,"pid":null,"more":1}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":false,"pid":null,"window_title":7}})",
      R"({"props":{"name":null,"class_name":null,"localized_control_type":null,"control_type":null,"is_password":false,"window_title":null,"more":1}})",
      R"({"props":{"name":null,"class_name":null)" + props_tail + R"(},"fail":"unavailable"})",
  };
  for (const auto& line : props_lines) EXPECT_FALSE(decode_a11y_props(line).has_value()) << line;
  // A text answer has no failure form: a fail or error line is malformed here, although fail is
  // valid for props and opened.
  for (const auto& line : {R"({"text":5})", R"({"text":["a"]})", R"({"fail":"unavailable"})", R"({"text":"a","more":1})",
                           R"({"error":"answer too large"})", R"({"props":{}})"})
    EXPECT_FALSE(decode_a11y_text(line).has_value()) << line;
  for (const auto& line : {R"({"opened":true})", R"({"opened":-1})", R"({"opened":"1"})", R"({"text":null})"})
    EXPECT_FALSE(decode_a11y_opened(line).has_value()) << line;
}

// A stand-in child written in the shell, for the client's side alone;
// its last command is exec'd, so that killing the child leaves no
// grandchild holding the test's output open.
X11A11yClient::Options shell_child(std::string script, std::chrono::milliseconds timeout = 2s) {
  // Tests that expect the child to hang pass 300 ms, so that they do not wait out the two seconds.
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}, .timeout = timeout};
}

TEST(A11yClient, ReadsThroughAChildThatAnswers) {
  // Each read takes one request line without looking at it, so the replies depend on the order of
  // the calls below: open, focused, document_text. The closing cat swallows whatever the client
  // sends later and keeps the child alive until its input ends.
  X11A11yClient client(shell_child(
      R"(read l; echo '{"opened":7}'; read l; )"
      R"(echo '{"props":{"name":"Pw","class_name":null,"localized_control_type":"password text","control_type":40,"is_password":true,"pid":123}}'; )"
      R"(read l; echo '{"text":"abc"}'; exec cat >/dev/null)"));
  auto context = client.open();
  ASSERT_TRUE(context.has_value());
  const auto props = (*context)->focused();
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(props->name, "Pw");
  EXPECT_TRUE(props->is_password);
  EXPECT_EQ(props->pid, 123u);
  EXPECT_EQ((*context)->document_text(10), "abc");
}

TEST(A11yClient, AsksForTheFieldLeftByItsOwnOp) {
  // The child answers a field only to the op that asks for the one left.
  X11A11yClient client(shell_child(
      R"(read l; echo '{"opened":3}'; )"
      R"(while read l; do case "$l" in *'"op":"left"'*) )"
      R"(echo '{"props":{"name":"Draft","class_name":null,"localized_control_type":"text","control_type":61,"is_password":false,"pid":55}}';; )"
      R"(*) echo '{"fail":"no_focused_element"}';; esac; done)"));
  auto context = client.open();
  ASSERT_TRUE(context.has_value());
  // The script looks for the op's exact spelling in the request line and answers anything else
  // with a fail. Swapping the two ops in the client would therefore break both halves of this
  // test.
  const auto left = (*context)->left();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->name, "Draft");
  EXPECT_EQ(left->pid, 55u);
  const auto focused = (*context)->focused();
  ASSERT_FALSE(focused.has_value());
  EXPECT_EQ(focused.error(), A11yFail::NoFocusedElement);
}

TEST(A11yClient, AChildThatDoesNotAnswerIsLetGo) {
  struct Case {
    const char* what;
    const char* script;
  };
  // The cases are a child that never replies, one whose output ends at once, one that sends a line
  // without end, and one whose complete JSON lacks the line feed and so does not count as an
  // answer.
  const Case cases[] = {
      {"silent", "exec sleep 30"},
      {"exits", "exit 0"},
      {"endless line", "read l; while :; do printf xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done"},
      {"no line end", "read l; printf '{\"opened\":1}'; exec sleep 30"},
  };
  for (const auto& c : cases) {
    X11A11yClient client(shell_child(c.script, 300ms));
    const auto asked = std::chrono::steady_clock::now();
    auto context = client.open();
    EXPECT_FALSE(context.has_value()) << c.what;
    // EXPECT does not stop the test, and error() may be read only when there is no value.
    if (!context) {
      EXPECT_EQ(context.error(), A11yFail::UiaUnavailable) << c.what;
    }
    // Ten seconds leaves a slow machine ample room over the 300 ms, yet is well below the 30 s
    // sleep, so waiting for the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << c.what;
    EXPECT_EQ(client.reader_pid(), std::nullopt) << c.what;
  }
}

TEST(A11yClient, TheNextOpenStartsAnotherChildAndOldContextsReadNothing) {
  // Answers the first open, then hangs on the second request.
  X11A11yClient client(shell_child(R"(read l; echo '{"opened":1}'; exec sleep 30)", 300ms));
  auto first = client.open();
  ASSERT_TRUE(first.has_value());
  const auto first_pid = client.reader_pid();
  ASSERT_TRUE(first_pid.has_value());
  // The child sleeps instead of answering, so this call runs into the time-out, and the client
  // drops the child along with it.
  const auto hung = (*first)->focused();
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error(), A11yFail::UiaUnavailable);
  EXPECT_EQ(client.reader_pid(), std::nullopt);
  // The new child runs the same script from the start and hands out context 1 again. The number
  // alone thus cannot tell an old context from a new one.
  auto second = client.open();
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(client.reader_pid().has_value());
  EXPECT_NE(client.reader_pid(), first_pid);
  // The first context belonged to the child that was let go: it asks the
  // new one nothing (which would hang it and cost the time-out).
  EXPECT_EQ((*first)->document_text(10), std::nullopt);
  // Had the old context's request reached this child, the time-out would have dropped it as it did
  // the first one.
  EXPECT_TRUE(client.reader_pid().has_value());
}

TEST(A11yClient, AnErrorAnswerKeepsTheChild) {
  X11A11yClient client(shell_child(R"(read l; echo '{"error":"busy"}'; read l; echo '{"opened":2}'; exec cat >/dev/null)"));
  EXPECT_FALSE(client.open().has_value());
  EXPECT_TRUE(client.reader_pid().has_value());
  // Only the same process can give this answer: a newly started child would run the script from
  // the top and say busy again.
  EXPECT_TRUE(client.open().has_value());
}

}  // namespace
}  // namespace marlovent::platform::x11
