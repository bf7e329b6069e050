#pragma once

// What every save pipeline shares: its outcome, what it knows of the source
// application, and the gate's reads of settings. Each read of the gate takes
// and releases the store's mutex by itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/perf_log.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

inline constexpr std::size_t HISTORY_TEXT_MAX_CHARS = 50'000;
inline constexpr std::size_t SOURCE_APP_LABEL_MAX_CHARS = 60;

enum class SaveOutcome { Saved, Ignored };

// What a save that meets an item of the same content does with the item's
// source. A copy the user made renews it; what the program itself put on
// the clipboard (a paste from the history) is no new copy by that program
// in front, so only the copy time moves.
enum class SourceOnRefresh { Renew, Keep };

struct SourceAppProfile {
  std::optional<std::string> app_key;
  std::optional<std::string> app_label;
  bool private_ = false;
  bool ignore = false;
  // The source key, label and private flag of a refreshed item stay.
  SourceOnRefresh on_refresh = SourceOnRefresh::Renew;
  friend bool operator==(const SourceAppProfile&, const SourceAppProfile&) = default;
};

// privacy_protection_enabled (default true), under the store's mutex.
storage::RepositoryResult<bool> read_bool_setting(storage::ClipboardRepository& repository);

// The profile of the copy's source application; the empty profile when
// there is none or its key is empty. Without a profile of the user's the
// label is the program's own name when the desktop told it, else the one
// derive_source_app_label gives.
storage::RepositoryResult<SourceAppProfile> resolve_app_clipboard_profile(
    storage::ClipboardRepository& repository, const std::optional<std::string>& source_app,
    const std::optional<std::string>& source_app_name = std::nullopt);

// The two gates every save passes after its own checks: the source
// application's profile, then privacy (for a text, its content and source;
// for an image or file list, the excluded applications while protection is
// on). The profile when the copy may be stored; none, with the outcome
// logged on `span`, when a gate ignores it.
storage::RepositoryResult<std::optional<SourceAppProfile>> pass_source_gates(
    storage::ClipboardRepository& repository, const std::optional<std::string>& source_app,
    std::optional<std::string_view> text, const core::PerfSpan& span, const std::optional<std::string>& source_app_name = std::nullopt);

// The label of a source application without a profile: trimmed, unquoted,
// the file name without a final ".exe"/".EXE", cut to 60 characters; the
// key when nothing is left.
std::string derive_source_app_label(std::string_view source_app, std::string_view app_key);

// The pin time of the item with this content hash; none when there is no
// such item or it is not pinned. Takes the store's mutex.
storage::RepositoryResult<std::optional<std::string>> pinned_at_by_content_hash(
    storage::ClipboardRepository& repository, std::string_view content_hash);

// Ends a pipeline's timing span with `outcome` first, then `fields`.
void log_save_outcome(const core::PerfSpan& span, std::string_view outcome, core::PerfFields fields = {});

// The item row of a text or rich-text save: inserted, or on a conflict on
// content_hash refreshed (content, kind, source fields unless the profile
// keeps them, last copy time; the image columns cleared) keeping id, created_at, pinned_at and the OCR
// columns. The caller holds the lock.
storage::RepositoryResult<void> upsert_textual_item(storage::Connection& connection, std::string_view content,
                                                    std::string_view content_hash, std::string_view item_kind,
                                                    const SourceAppProfile& profile, std::string_view timestamp);

}  // namespace marlovent::history
