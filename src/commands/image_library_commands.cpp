/*
 * Adds the rows for images: text recognition, copying or saving the recognised text, listing the
 * library, and keeping search metadata. The bodies work on the ClipboardRepository, and two groups
 * also reach the platform, through its OCR or its clipboard. Those platform objects are captured
 * when the table is built, while repositories and arguments are described per row and handed to
 * the body at each call. Rows for library images name an image by source type and item id
 * together; the plain history rows use an id alone.
 */
#include "core/expected.h"
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "history/command_answer.h"
#include "history/messages.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_metadata.h"
#include "imagelib/metadata_draft.h"
#include "imagelib/ocr_commands.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"

namespace marlovent::commands {

using storage::ClipboardRepository;
using storage::SettingsRepository;

void add_image_library_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  // One failure text covers all the rows of this group, whatever the command does.
  constexpr const char* kHistoryFailure = "クリップボード履歴を読み込めませんでした";
  const auto repository = [] { return service<ClipboardRepository>("repository"); };
  // The lambdas below capture these two by reference and so refer to the platform's own objects,
  // not to the locals. Both objects must live as long as the table, since the rows run long after
  // this function has returned.
  platform::Ocr& ocr = platform.ocr;
  platform::Clipboard& clip = platform.clipboard;

  table.push_back(make_command(
      "run_image_ocr", kHistoryFailure,
      [&ocr](ClipboardRepository& store, std::int64_t id) { return imagelib::run_image_ocr(store, ocr, id); },
      repository(), arg<std::int64_t>("id")));
  table.push_back(make_command(
      "run_library_image_ocr", kHistoryFailure,
      [&ocr](ClipboardRepository& store, SettingsRepository& settings, std::string source_type, std::int64_t item_id) {
        // Unlike run_image_ocr, this one also needs the settings repository. The platform's OCR
        // comes from the capture and therefore has no description in the row.
        return imagelib::run_library_image_ocr(store, settings, ocr, source_type, item_id);
      },
      repository(), service<SettingsRepository>("settingsRepository"), arg<std::string>("sourceType"),
      arg<std::int64_t>("itemId")));
  table.push_back(make_command(
      "copy_image_ocr_text", kHistoryFailure,
      [&clip](ClipboardRepository& store, std::int64_t id) { return imagelib::copy_image_ocr_text(store, clip, id); },
      repository(), arg<std::int64_t>("id")));
  table.push_back(make_command("save_image_ocr_text_as_history", kHistoryFailure,
                               imagelib::save_image_ocr_text_as_history, repository(), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "list_library_images", kHistoryFailure,
      [](ClipboardRepository& store, imagelib::LibraryImageListRequest request) {
        // The request goes through with_defaults before the search, so the listing works on the
        // completed request and not on the raw one.
        return history::answer_or(imagelib::list_image_search_items(store, imagelib::with_defaults(request)),
                                  history::history_error_message);
      },
      repository(), arg<imagelib::LibraryImageListRequest>("request")));

  table.push_back(make_command("save_image_search_metadata", kHistoryFailure, imagelib::save_image_search_metadata,
                               repository(), arg<imagelib::SaveImageSearchMetadataRequest>("request")));
  // The draft gets just the repository and the image's two identifiers; neither the OCR nor a
  // model service is handed over.
  table.push_back(make_command("generate_image_search_ai_draft", kHistoryFailure,
                               imagelib::generate_image_search_ai_draft, repository(),
                               arg<std::string>("sourceType"), arg<std::int64_t>("itemId")));

  table.push_back(make_command(
      "delete_image_search_metadata", kHistoryFailure,
      [](ClipboardRepository& store, std::string source_type,
         std::int64_t item_id) -> core::Expected<imagelib::ImageSearchMetadataDeleteResult, std::string> {
        // On success the bare value is wrapped in a result struct to give the answer its shape; an
        // error is turned into the history message text instead.
        auto deleted = imagelib::delete_image_search_metadata(store, source_type, item_id);
        if (!deleted) return std::unexpected(history::history_error_message(deleted.error()));
        return imagelib::ImageSearchMetadataDeleteResult{*deleted};
      },
      repository(), arg<std::string>("sourceType"), arg<std::int64_t>("itemId")));
  table.push_back(make_command(
      "delete_all_image_search_metadata", kHistoryFailure,
      [](ClipboardRepository& store) -> core::Expected<imagelib::ImageSearchMetadataClearResult, std::string> {
        auto deleted = imagelib::delete_all_image_search_metadata(store);
        if (!deleted) return std::unexpected(history::history_error_message(deleted.error()));
        return imagelib::ImageSearchMetadataClearResult{*deleted};
      },
      repository()));
}

}  // namespace marlovent::commands
