/*
 * Gives a test direct control over rows, files and copy times in a freshly opened clipboard
 * repository, and reads the outcome back with plain SQL. The row writers take the repository lock
 * for their own statements and return the new row id, which a test passes on to later calls.
 * Timestamps come from at(), counted from one fixed epoch, so offsets decide which row is older,
 * not the moment the test runs. Failures are recorded through gtest, so the helpers belong inside
 * a running test.
 */
#pragma once

// A history store in a temporary folder on a virtual clock, with writers
// that put rows and files in place directly, so the maintenance operations
// are tested against exactly the state a test names.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ai/analysis_rows.h"
#include "search/embedding_rows.h"
#include "core/clock.h"
#include "core/sha256.h"
#include "core/time.h"
#include "images/managed_images.h"
#include "codec/png_codec.h"
#include "storage/clipboard_repository.h"
#include "support/temp_dir.h"

namespace marlovent::test_support {

// 2026-01-01T00:00:00.000Z.
inline constexpr std::int64_t kStoreEpochMs = 1'767'225'600'000;

// Makes missing parent folders first, because ofstream creates files but not folders; insert_image
// relies on that for "thumbs". Binary mode keeps newline bytes unchanged, so a hash taken of the
// bytes still fits the file.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, just like an empty file; a test that must
// tell them apart needs an exists check too.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small opaque PNG whose pixels (and so hash) depend on `seed`.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  std::string rgba(static_cast<std::size_t>(width) * height * 4, '\0');
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Every fourth byte is alpha, held at 255; the others count up from the seed, so seed 1 starts
    // 31, 32, 33, 255, 35. Seed 251 wraps to the same pixels as seed 0, so seeds meant to differ
    // should stay below 251.
    rgba[i] = static_cast<char>((i % 4 == 3) ? 255 : (seed * 31 + i) % 251);
  }
  auto png = images::encode_rgba_png(width, height, rgba);
  EXPECT_TRUE(png.has_value());
  return png.value_or("");
}

// Describes what insert_image stored. `path` is set even when the PNG was not written, so a test
// can check a missing file; `bytes` is the encoded size.
struct StoredImage {
  std::int64_t id = 0;
  std::string name;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
};

class MaintenanceStore {
 public:
  // gtest's ASSERT macros return from the function and can't be used in a constructor, hence
  // EXPECT. The accessors that dereference repository_ require that the open succeeded.
  MaintenanceStore() : clock_(kStoreEpochMs) {
    auto opened = storage::open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
    // As setup opens it: the local AI's rows and the embeddings go with
    // their items.
    if (opened) {
      // Both steps must come before the move into repository_, after which `opened` no longer
      // holds a usable repository.
      EXPECT_TRUE(ai::add_analysis_item_rows(*opened).has_value());
      EXPECT_TRUE(search::add_embedding_item_rows(*opened).has_value());
    }
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().debug_string());
    if (opened) repository_.emplace(std::move(*opened));
  }

  storage::ClipboardRepository& repository() { return *repository_; }
  core::VirtualClock& clock() { return clock_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  const std::filesystem::path& images_dir() const { return repository_->images_dir(); }
  const std::filesystem::path& collection_images_dir() const { return repository_->collection_images_dir(); }

  // The store timestamp `offset_ms` after the epoch.
  static std::string at(std::int64_t offset_ms) { return core::format_rfc3339_ms(kStoreEpochMs + offset_ms); }

  // ASSERT returns from exec alone: the test is marked failed, but the caller goes on with its
  // next line.
  void exec(std::string_view sql) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    auto ran = (*guard)->exec(sql);
    ASSERT_TRUE(ran.has_value()) << ran.error().describe() << "\n" << sql;
  }

  // Answers -1 on failure, a value no COUNT gives, so the caller's comparison fails too. ASSERT is
  // no choice here, as it needs a function returning void.
  std::int64_t count(std::string_view sql) {
    auto guard = repository_->lock();
    EXPECT_TRUE(guard.has_value());
    if (!guard) return -1;
    auto value = (*guard)->query_int64(sql);
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or(-1);
  }

  // Collects the first column in the order the SQL gives, so a stable comparison needs an ORDER
  // BY. A NULL becomes the text "NULL" and looks the same as a stored string of those letters.
  std::vector<std::string> texts(std::string_view sql) {
    std::vector<std::string> out;
    auto guard = repository_->lock();
    EXPECT_TRUE(guard.has_value());
    if (!guard) return out;
    auto statement = (*guard)->prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    if (!statement) return out;
    while (statement->step().value_or(false)) {
      out.push_back(statement->column_is_null(0) ? std::string("NULL") : statement->column_text(0));
    }
    return out;
  }

  // One clipboard_items row; every value is bound.
  std::int64_t insert_item(std::string_view kind, std::string_view content, std::string_view hash,
                           std::int64_t copied_offset_ms, bool pinned = false,
                           std::optional<std::string> image_name = std::nullopt, std::optional<std::int64_t> width = {},
                           std::optional<std::int64_t> height = {}, std::optional<std::int64_t> byte_size = {}) {
    auto guard = repository_->lock();
    EXPECT_TRUE(guard.has_value());
    auto statement = (*guard)->prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
        "image_height, image_byte_size, created_at, last_copied_at, pinned_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10)");
    EXPECT_TRUE(statement.has_value());
    const std::string time = at(copied_offset_ms);
    const std::optional<std::string> mime =
        image_name ? std::optional<std::string>("image/png") : std::optional<std::string>();
    const std::optional<std::string> pinned_at = pinned ? std::optional<std::string>(time) : std::nullopt;
    // Arguments follow the numbers in the SQL, not this method's parameter order: kind comes
    // third. ?9 fills both created_at and last_copied_at, and a pinned row reuses that time as
    // pinned_at.
    EXPECT_TRUE(statement->bind_all(content, hash, kind, image_name, mime, width, height, byte_size, time, pinned_at)
                    .has_value());
    EXPECT_TRUE(statement->run().has_value());
    // Read while the guard is still held, so no other lock holder can insert in between and change
    // the answer.
    return (*guard)->last_insert_rowid();
  }

  std::int64_t insert_text(std::string_view content, std::int64_t copied_offset_ms, bool pinned = false) {
    return insert_item("text", content, "text:" + core::sha256_hex(content), copied_offset_ms, pinned);
  }

  std::int64_t insert_rich_text(std::string_view plain, std::optional<std::string> html, std::optional<std::string> rtf,
                                std::int64_t copied_offset_ms) {
    // insert_item takes and releases the lock itself, so the lock for the second row is taken
    // after it returns. The hash covers the plain text alone: rows differing just in HTML or RTF
    // share it.
    const std::int64_t id = insert_item("rich_text", plain, "rich_text:" + core::sha256_hex(plain), copied_offset_ms);
    auto guard = repository_->lock();
    auto statement = (*guard)->prepare(
        "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, rtf_content, "
        "html_byte_size, rtf_byte_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    const auto html_size = static_cast<std::int64_t>(html ? html->size() : 0);
    const auto rtf_size = static_cast<std::int64_t>(rtf ? rtf->size() : 0);
    EXPECT_TRUE(statement->bind_all(id, plain, html, rtf, html_size, rtf_size).has_value());
    EXPECT_TRUE(statement->run().has_value());
    return id;
  }

  // `exists` has three states: present (the default), missing, or nullopt for no recorded answer.
  struct FileRow {
    std::string path;
    std::optional<bool> exists = true;
  };

  std::int64_t insert_file_list(const std::vector<FileRow>& files, std::int64_t copied_offset_ms) {
    std::string content;
    for (const auto& file : files) content += (content.empty() ? "" : "\n") + file.path;
    // The copy time goes into the hash, so the same list inserted at two times gets two hashes,
    // unlike text rows.
    const std::int64_t id = insert_item(
        "file", content, "file:" + core::sha256_hex(content + std::to_string(copied_offset_ms)), copied_offset_ms);
    auto guard = repository_->lock();
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto statement = (*guard)->prepare(
          "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, extension, is_directory, "
          "size_bytes, exists_at_last_check, position) VALUES (?1, ?2, ?3, NULL, 0, NULL, ?4, ?5)");
      const std::string name = std::filesystem::path(files[i].path).filename().string();
      EXPECT_TRUE(
          statement->bind_all(id, files[i].path, name, files[i].exists, static_cast<std::int64_t>(i)).has_value());
      EXPECT_TRUE(statement->run().has_value());
    }
    return id;
  }

  // An image row with its PNG in the images folder (and a thumbnail when
  // asked); `write_file` false leaves the file out.
  StoredImage insert_image(std::uint8_t seed, std::int64_t copied_offset_ms, bool with_thumbnail = false,
                           bool write_png = true, bool pinned = false) {
    const std::string png = png_bytes(4, 3, seed);
    const std::string hex = core::sha256_hex(png);
    StoredImage image;
    // Name and content hash come from one digest of the PNG bytes, so equal seeds give equal names
    // and two rows can share one file.
    image.name = images::managed_image_file_name(hex);
    image.path = images_dir() / image.name;
    image.bytes = png.size();
    if (write_png) write_file(image.path, png);
    // Same name as the PNG, one folder down. The bytes are a marker, not a decodable picture.
    if (with_thumbnail) write_file(images_dir() / "thumbs" / image.name, "thumbnail-bytes");
    image.id = insert_item("image", "", "image:" + hex, copied_offset_ms, pinned, image.name, 4, 3,
                           static_cast<std::int64_t>(png.size()));
    return image;
  }

  // Writes the row alone: a test that passes image_name puts the file in place itself.
  std::int64_t insert_board_item(std::int64_t board_id, std::string_view kind, std::string_view title,
                                 std::string_view content, std::string_view hash,
                                 std::optional<std::string> image_name = std::nullopt,
                                 std::int64_t updated_offset_ms = 0) {
    auto guard = repository_->lock();
    auto statement = (*guard)->prepare(
        "INSERT INTO collection_items (board_id, title, note, tags_json, item_kind, content, content_hash, "
        "image_file_name, created_at, updated_at) VALUES (?1, ?2, '', '[]', ?3, ?4, ?5, ?6, ?7, ?7)");
    EXPECT_TRUE(
        statement->bind_all(board_id, title, kind, content, hash, image_name, at(updated_offset_ms)).has_value());
    EXPECT_TRUE(statement->run().has_value());
    return (*guard)->last_insert_rowid();
  }

  // The board must already exist, since the id is read from the row that step finds.
  std::int64_t board_id(std::string_view name) {
    auto guard = repository_->lock();
    auto statement = (*guard)->prepare("SELECT id FROM collection_boards WHERE name = ?1");
    EXPECT_TRUE(statement->bind_all(name).has_value());
    EXPECT_TRUE(statement->step().value_or(false)) << name;
    return statement->column_int64(0);
  }

  // Leaves the store's mutex poisoned, as a panicking holder would.
  void poison() {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    // guard-> reaches the lock guard itself, while (*guard)-> elsewhere reaches the connection
    // behind it.
    guard->poison();
  }

 private:
  // Members are destroyed in reverse order, so the repository goes before the clock it was opened
  // with and the folder holding its database. Keep it declared last.
  TempDir dir_;
  core::VirtualClock clock_;
  std::optional<storage::ClipboardRepository> repository_;
};

}  // namespace marlovent::test_support
