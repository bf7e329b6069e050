/*
 * Declares the steps that turn a history item into a snippet draft, together with the verdicts,
 * errors and services they pass around. The check yields a verdict, the prompt builder wraps a
 * refusal in LocalAiSnippetError, and the generating call reduces each failure to one message.
 */
#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ai/llama_runner.h"
#include "ai/model_access.h"
#include "ai/snippet_draft_output.h"
#include "history/item_records.h"
#include "settings/settings_records.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"

namespace marlovent::ai {

// Allowed is the only verdict that lets a prompt be built; each of the others ends in
// BlockedSource.
enum class SnippetSourceVerdict { NotText, PrivateSource, IgnoredApp, SensitiveContent, Allowed };

struct LocalAiSnippetError {
  enum class Kind { BlockedSource, Io, CommandFailed, TimedOut, InvalidOutput };
  Kind kind = Kind::InvalidOutput;
  SnippetSourceVerdict verdict = SnippetSourceVerdict::Allowed;  // of BlockedSource
};

std::string_view local_ai_snippet_error_message(const LocalAiSnippetError& error);
SnippetSourceVerdict snippet_source_sensitivity_check(const history::HistoryItemDetail& item,
                                                      const settings::AppSettings& settings);
core::Expected<std::string, LocalAiSnippetError> build_snippet_prompt(const history::HistoryItemDetail& item,
                                                                     const settings::AppSettings& settings);

// The stored snippets' triggers (enabled or not), read from the snippet store.
using SnippetTriggerReader = std::function<storage::RepositoryResult<ExistingTriggers>()>;

// Holds references and owns none of the objects behind them, so they must outlive any call that
// uses this struct.
struct SnippetDraftServices {
  LocalAiModelAccess& models;
  storage::ClipboardRepository& clipboard;
  storage::SettingsRepository& settings;
  // May be left empty, in which case no trigger is treated as taken.
  SnippetTriggerReader existing_triggers;
  platform::Processes& processes;
  core::Clock& clock;
  std::filesystem::path temp_root;
  LlamaRunProfile profile = kSnippetProfile;
};

// The command body: a draft for one text item, or the one message text.
core::Expected<LocalAiSnippetDraft, std::string> generate_local_ai_snippet_draft(SnippetDraftServices& services,
                                                                                std::int64_t id);

}  // namespace marlovent::ai
