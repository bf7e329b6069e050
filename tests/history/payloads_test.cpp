/*
 * Checks how a stored history item is turned back into something to paste, and what the narrower
 * text and path readers answer. The tests insert rows straight into the store, read them by id and
 * compare the variant that comes back. An unknown id is an ordinary answer (NotFound or nullopt),
 * while a store that can't be locked is an error.
 */
#include "history/payloads.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

class PayloadsTest : public test_support::StoreTest {
 protected:
  // The streamed error() is evaluated just when the check fails, so it is not touched on success.
  // After a failure NotFound stands in, and a caller's std::get for another kind then throws and
  // ends the test.
  ClipboardPayload payload(std::int64_t id) {
    auto read = read_paste_payload(repo(), id);
    EXPECT_TRUE(read.has_value()) << read.error().debug_string();
    return read.value_or(ClipboardPayload{ClipboardPayload::NotFound{}});
  }
};

TEST_F(PayloadsTest, EachKindGivesItsPayload) {
  const auto text = insert_item("text", "plain", "t");
  // An unknown kind is read as plain text rather than refused.
  const auto odd = insert_item("Weird", "odd kind", "t");
  // Without a row in clipboard_rich_text_items the item falls back to Text with its own content;
  // the next item has that row, and its 'stored' wins over "rich".
  const auto bare_rich = insert_item("rich_text", "rich fallback", "t");
  const auto rich = insert_item("rich_text", "rich", "t");
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text) VALUES (" +
                        std::to_string(rich) + ", 'stored')")
                  .has_value());
  const std::string name = "image_" + std::string(64, '0') + ".png";
  const auto image = insert_item("image", "", "t", std::nullopt, name);
  // A name without the image_<64 characters>.png form still gives an Image payload, but with no
  // path.
  const auto unmanaged = insert_item("image", "", "t", std::nullopt, "x.png");

  EXPECT_EQ(std::get<ClipboardPayload::Text>(payload(text).value).text, "plain");
  EXPECT_EQ(std::get<ClipboardPayload::Text>(payload(odd).value).text, "odd kind");
  EXPECT_EQ(std::get<ClipboardPayload::Text>(payload(bare_rich).value).text, "rich fallback");
  EXPECT_EQ(std::get<ClipboardPayload::RichText>(payload(rich).value).payload,
            (RichTextPayload{"stored", std::nullopt, std::nullopt}));
  EXPECT_EQ(std::get<ClipboardPayload::Image>(payload(image).value).path, images_dir() / name);
  EXPECT_EQ(std::get<ClipboardPayload::Image>(payload(unmanaged).value).path, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ClipboardPayload::NotFound>(payload(999).value));
}

TEST_F(PayloadsTest, FileListsComeInPositionOrderWithTheirExistenceRefreshed) {
  const auto files = insert_item("file", "x", "t");
  const auto empty = insert_item("file", "", "t");
  // Positions 5 and 1 are inserted in that order, so reading in insertion order would give b
  // before a and fail.
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, "
                        "position) VALUES (" + std::to_string(files) + ", '/nope/b', 'b', 0, 5), (" +
                        std::to_string(files) + ", '/nope/a', 'a', 0, 1)")
                  .has_value());
  EXPECT_EQ(std::get<ClipboardPayload::Files>(payload(files).value).paths,
            (std::vector<std::filesystem::path>{"/nope/a", "/nope/b"}));
  // The insert left this column out; the payload read above looked for both paths, found neither
  // and wrote 0. The query has to follow that read.
  EXPECT_EQ(query("SELECT exists_at_last_check FROM clipboard_file_items"), (std::vector<std::string>{"0", "0"}));
  EXPECT_TRUE(std::get<ClipboardPayload::Files>(payload(empty).value).paths.empty());
  EXPECT_EQ(read_file_item_paths(repo(), files).value(),
            (std::vector<std::filesystem::path>{"/nope/a", "/nope/b"}));
  // A file item without paths gives an empty list, which differs from the nullopt given for other
  // kinds.
  EXPECT_EQ(read_file_item_paths(repo(), empty).value(), std::vector<std::filesystem::path>{});
}

TEST_F(PayloadsTest, TextAndPathReadersAnswerNoneForOtherKinds) {
  const auto text = insert_item("text", "t1", "t");
  const auto rich = insert_item("rich_text", "r1", "t");
  const auto image = insert_item("image", "", "t");
  const auto file = insert_item("file", "f", "t");
  EXPECT_EQ(read_item_text_content(repo(), text).value(), "t1");
  EXPECT_EQ(read_item_text_content(repo(), rich).value(), "r1");
  EXPECT_EQ(read_item_text_content(repo(), image).value(), std::nullopt);
  EXPECT_EQ(read_item_text_content(repo(), file).value(), std::nullopt);
  EXPECT_EQ(read_item_text_content(repo(), 999).value(), std::nullopt);
  EXPECT_EQ(read_file_item_paths(repo(), text).value(), std::nullopt);
  EXPECT_EQ(read_file_item_paths(repo(), 999).value(), std::nullopt);
  // Comes last, because reads after it fail with a Lock error.
  poison_store();
  EXPECT_EQ(read_paste_payload(repo(), text).error().kind(), storage::ClipboardRepositoryError::Kind::Lock);
}

}  // namespace
}  // namespace marlovent::history
