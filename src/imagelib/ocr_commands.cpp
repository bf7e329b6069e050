/*
 * Carries out the OCR commands by chaining the store functions with the recognizer and the
 * clipboard, and turns store errors into message texts. Both run functions resolve a file path,
 * recognise, store either the text or the failure, and answer with the image as read back after
 * that store. The store functions take the repository lock themselves, so none is held here while
 * the engine works, and the image can vanish in between. Copy and save use the stored text and
 * never start a recognition.
 */
#include "imagelib/ocr_commands.h"

#include "clipboard/clipboard_output.h"
#include "clipboard/clipboard_output_error.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/messages.h"
#include "history/payloads.h"
#include "history/save_pipelines.h"
#include "history/usage.h"
#include "imagelib/image_listing.h"
#include "imagelib/ocr_store.h"
#include "settings/load_settings.h"

namespace marlovent::imagelib {
namespace {

constexpr const char* kNoOcrImage = "OCR対象の画像が見つかりませんでした";
constexpr const char* kSettingsUnreadable = "画像検索設定を読み込めませんでした";
constexpr const char* kOcrSearchOff = "OCR検索は設定で無効です";
constexpr const char* kPrivateSkipped = "プライベート指定アプリの画像はOCR対象から除外しました";
constexpr const char* kNothingToCopy = "コピーできるOCRテキストがありません";
constexpr const char* kNothingToSave = "保存できるOCRテキストがありません";

std::unexpected<std::string> store_failure(const storage::ClipboardRepositoryError& error) {
  return std::unexpected(history::history_error_message(error));
}

// The stored text of a history image when it holds more than white space.
core::Expected<std::string, std::string> usable_ocr_text(storage::ClipboardRepository& repository, std::int64_t id,
                                                        const char* nothing_message) {
  auto text = read_image_ocr_text(repository, id);
  if (!text) return store_failure(text.error());
  // A missing row, an unset text and a blank text share one message. Trimming serves only the
  // test: " a " passes and is handed on with its spaces, while "  " is refused.
  if (!*text || core::trim_unicode_whitespace(**text).empty()) return std::unexpected(std::string(nothing_message));
  return std::move(**text);
}

// A library store's answer: the image, or the image-not-found text.
core::Expected<LibraryImageOcrResult, std::string> library_answer(
    storage::RepositoryResult<std::optional<ImageSearchItem>> stored, std::optional<std::string> text,
    std::optional<std::string> message) {
  if (!stored) return store_failure(stored.error());
  // The library stores can answer with none when the read-back finds no image, so that case
  // becomes an error here; the history stores report it as not_found themselves.
  if (!*stored) return std::unexpected(image_not_found_error());
  return LibraryImageOcrResult{std::move(**stored), std::move(text), std::move(message)};
}

}  // namespace

core::Json to_json_value(const ImageOcrResult& result) { return core::encode_record(result); }

core::Json to_json_value(const LibraryImageOcrResult& result) { return core::encode_record(result); }

std::string image_not_found_error() { return "画像が見つかりませんでした"; }

// Without a usable path the engine is not started and nothing is stored. A returned result has
// exactly one of text and error_message set.
core::Expected<ImageOcrResult, std::string> run_image_ocr(storage::ClipboardRepository& repository,
                                                         platform::Ocr& ocr, std::int64_t id) {
  auto path = read_history_image_file_path(repository, id);
  if (!path) return store_failure(path.error());
  if (!*path) return std::unexpected(std::string(kNoOcrImage));
  auto recognized = ocr.recognize_file(**path);
  if (!recognized) {
    const std::string message(platform::ocr_error_message(recognized.error()));
    auto stored = store_history_image_ocr_failure(repository, id, message);
    if (!stored) return store_failure(stored.error());
    return ImageOcrResult{std::move(*stored), std::nullopt, message};
  }
  auto stored = store_history_image_ocr_text(repository, id, *recognized);
  if (!stored) return store_failure(stored.error());
  // The text is moved out only here, after the store has read it through a string view.
  return ImageOcrResult{std::move(*stored), std::move(*recognized), std::nullopt};
}

// The checks before recognition end in different ways: an image outside the listing is an error,
// OCR search switched off answers with the image but stores nothing, and an excluded private
// application stores a skipped outcome. Only after these is the path resolved and the engine
// started.
core::Expected<LibraryImageOcrResult, std::string> run_library_image_ocr(storage::ClipboardRepository& repository,
                                                                        storage::SettingsRepository& settings,
                                                                        platform::Ocr& ocr,
                                                                        const std::string& source_type,
                                                                        std::int64_t item_id) {
  ImageListQuery query;
  // The query names the source because only the id is compared below, and ids from clipboard_items
  // and collection_items can coincide.
  query.source = source_type;
  query.limit = LIBRARY_MAX_LIMIT;
  auto listed = list_image_search_items(repository, query);
  if (!listed) return store_failure(listed.error());
  const auto found = std::ranges::find_if(*listed, [&](const ImageSearchItem& item) { return item.item_id == item_id; });
  if (found == listed->end()) return std::unexpected(image_not_found_error());

  auto image_settings = settings::load_image_search_settings(settings);
  if (!image_settings) return std::unexpected(std::string(kSettingsUnreadable));
  if (!image_settings->ocr_search_enabled) {
    return LibraryImageOcrResult{std::move(*found), std::nullopt, std::string(kOcrSearchOff)};
  }
  // The true passed here makes the stored status "skipped_private"; the recognition failure
  // further down passes false and is stored as "failed".
  if (image_settings->exclude_private_apps && found->source_app_private) {
    return library_answer(store_library_image_ocr_failure(repository, source_type, item_id, kPrivateSkipped, true),
                          std::nullopt, std::string(kPrivateSkipped));
  }

  auto path = resolve_library_image_file_path(repository, source_type, item_id);
  if (!path) return store_failure(path.error());
  if (!*path) return std::unexpected(std::string(kNoOcrImage));
  auto recognized = ocr.recognize_file(**path);
  if (!recognized) {
    const std::string message(platform::ocr_error_message(recognized.error()));
    return library_answer(store_library_image_ocr_failure(repository, source_type, item_id, message, false),
                          std::nullopt, message);
  }
  // The store needs its own statement: it reads the text that the next line moves from, and C++
  // does not fix the order in which call arguments are evaluated. Joined into one call, the store
  // could see a string already emptied.
  auto stored = store_library_image_ocr_text(repository, source_type, item_id, *recognized);
  return library_answer(std::move(stored), std::move(*recognized), std::nullopt);
}

// A clipboard failure returns before the usage call, so only texts that reached the clipboard are
// counted as copied.
core::Expected<void, std::string> copy_image_ocr_text(storage::ClipboardRepository& repository,
                                                     platform::Clipboard& clipboard, std::int64_t id) {
  auto text = usable_ocr_text(repository, id, kNothingToCopy);
  if (!text) return std::unexpected(std::move(text.error()));
  history::ClipboardPayload payload{history::ClipboardPayload::Text{std::move(*text)}};
  if (auto written = clipboard::set_clipboard_payload(clipboard, payload); !written) {
    return std::unexpected(clipboard::copy_error_message(written.error()));
  }
  // The text is on the clipboard either way; a lost count is not worth an error.
  (void)history::record_item_usage(repository, id, history::ItemUsageKind::Copy,
                                   core::now_rfc3339_ms(repository.clock()));
  return {};
}

core::Expected<history::SaveResult, std::string> save_image_ocr_text_as_history(
    storage::ClipboardRepository& repository, std::int64_t id) {
  auto text = usable_ocr_text(repository, id, kNothingToSave);
  if (!text) return std::unexpected(std::move(text.error()));
  auto outcome = history::save_plain_text(repository, *text);
  if (!outcome) return store_failure(outcome.error());
  // An outcome other than Saved is still a successful call and comes back as false; only a
  // repository error gives a message.
  return history::SaveResult{*outcome == history::SaveOutcome::Saved};
}

}  // namespace marlovent::imagelib
