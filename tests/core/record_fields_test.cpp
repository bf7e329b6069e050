/*
 * Fills a struct from a JSON array by position, using its field list to find the member for each
 * place, then encodes it back to an object.
 */
#include "core/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace marlovent::core {
namespace {

// Listed in another order than declared: a reader taking an array apart by
// position must follow the list, not the struct.
struct Parcel {
  std::int64_t weight = 0;
  std::string label;
  bool fragile = false;
};

constexpr auto describe(const Parcel*) {
  return record("Parcel", field("label", &Parcel::label), field("fragile", &Parcel::fragile),
                field("weight", &Parcel::weight));
}

// Overload resolution picks the setter from the member's type, so the visitor below works for
// every listed field.
void set(std::int64_t& out, const Json& value) { out = value.get<std::int64_t>(); }
void set(std::string& out, const Json& value) { out = value.get<std::string>(); }
void set(bool& out, const Json& value) { out = value.get<bool>(); }

TEST(RecordFields, APositionalReaderFillsTheMemberTheListNamesAtEachPlace) {
  const Json sent = Json::array({"glass", true, 12});
  Parcel parcel;
  std::string keys;
  for (std::size_t index = 0; index < sent.size(); ++index) {
    // Turns a run-time index into a typed member: index 0 reaches label, though weight is declared
    // first. Each field must yield the same return type, hence the std::string.
    keys += visit_field<Parcel>(index, [&](const auto& each) {
      set(parcel.*each.member, sent[index]);
      return std::string(each.key) + ";";
    });
  }
  EXPECT_EQ(keys, "label;fragile;weight;");
  EXPECT_EQ(parcel.label, "glass");
  EXPECT_TRUE(parcel.fragile);
  EXPECT_EQ(parcel.weight, 12);
  EXPECT_EQ(encode_record(parcel), Json({{"label", "glass"}, {"fragile", true}, {"weight", 12}}));
}

static_assert(field_index(&Parcel::label) == 0);
static_assert(field_index(&Parcel::weight) == 2);

}  // namespace
}  // namespace marlovent::core
