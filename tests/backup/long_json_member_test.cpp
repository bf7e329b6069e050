// The envelope's ciphertext taken from the text must be exactly what the
// parser would have given, and the rest must parse to the same verdict as
// the whole text: every case is checked against the whole-text parse.
#include <gtest/gtest.h>

#include "backup/backup_records.h"
#include "backup/long_json_member.h"

namespace marlovent::backup {
namespace {

TEST(LongJsonMember, TheSplitAgreesWithAParseOfTheWholeText) {
  // A false `split` does not mean bad JSON. An escaped value, for instance, is valid but differs
  // from its raw text, so it is left to the full parse. A true one does not promise a good text
  // either: the case without a closing brace is split and then fails to parse.
  struct Case {
    const char* name;
    std::string text;
    bool split;  // whether the value is taken from the text
  } cases[] = {
      {"an envelope", R"({"app": "Marlovent", "salt": "c2FsdA==", "ciphertext": "QUJDRA==", "formatVersion": 1})", true},
      {"first and packed", R"({"ciphertext":"QUJD","n":[1,{"x":"]"}]})", true},
      {"after nested values with brackets and quotes in strings",
       "{\"a\": {\"b\": \"}\\\"{[\", \"c\": [1, 2.5e3, true, null]}, \"d\": -1,\n\t\"ciphertext\" : \"QUJD\"\r\n}", true},
      {"an empty value", R"({"ciphertext": ""})", true},
      {"an escape in the value", R"({"ciphertext": "QU\u004aD"})", false},
      {"a slash escape in the value", R"({"ciphertext": "QU\/D"})", false},
      {"a byte outside ASCII in the value", "{\"ciphertext\": \"Q\xC3\xA9\"}", false},
      {"an escaped key", R"({"cipher\u0074ext": "QUJD"})", false},
      {"the key only nested", R"({"a": {"ciphertext": "QUJD"}})", false},
      {"the key as a value", R"({"a": "ciphertext", "b": 1})", false},
      {"a number value", R"({"ciphertext": 12})", false},
      {"twice", R"({"ciphertext": "QUJD", "ciphertext": "RUZH"})", true},
      {"text after the object", R"({"ciphertext": "QUJD"} x)", true},
      {"no closing brace", R"({"ciphertext": "QUJD")", true},
      {"a missing comma before it", R"({"a": 1 "ciphertext": "QUJD"})", false},
      {"a list", R"(["ciphertext", "QUJD"])", false},
      {"unterminated", R"({"a": "b)", false},
      {"an escaped quote in an earlier member", R"({"a": "x\"y\\", "ciphertext": "QUJD"})", true},
      {"the value's closing quote escaped", R"({"ciphertext": "QUJD\"})", false},
      {"the text ending in an escape", R"({"ciphertext": "QUJD\)", false},
      {"a long value with a control character near its end",
       "{\"ciphertext\": \"" + std::string(1000, 'Q') + "\x01QQ\"}", false},
      {"a long value", "{\"ciphertext\": \"" + std::string(1000, 'Q') + "\"}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parse of the whole text is the reference for all that follows, so the table states
    // whether a split happens and not what it holds.
    const auto whole = parse_backup_json(c.text);
    const auto split = split_long_json_member(c.text, "ciphertext");
    EXPECT_EQ(split.has_value(), c.split);
    // Without a split there is no remainder to compare.
    if (!split) continue;
    const auto rest = parse_backup_json(split->rest);
    // Text after the object or a missing brace has to survive in the remainder, or splitting would
    // turn a refused envelope into an accepted one.
    ASSERT_EQ(rest.has_value(), whole.has_value());
    if (!whole) continue;
    ASSERT_TRUE(whole->is_object());
    // The remainder keeps the member with an empty string in place of its value.
    // {"ciphertext":"QUJD","n":1} would give the value QUJD and leave "ciphertext" as "" beside
    // "n".
    EXPECT_EQ((*rest)["ciphertext"], "");
    EXPECT_EQ((*whole)["ciphertext"], std::string(split->value));
    // Blanking the same member in the full parse makes the two comparable, so any other member
    // lost or altered by the split shows here.
    auto same = *whole;
    same["ciphertext"] = "";
    EXPECT_EQ(*rest, same);
  }
}

}  // namespace
}  // namespace marlovent::backup
