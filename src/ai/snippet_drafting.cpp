/*
 * Produces a snippet draft from one clipboard history item by running the local model.
 * generate_local_ai_snippet_draft drives it all: it checks settings, loads the item, builds the
 * prompt, gathers the existing triggers, locates runtime and model, runs the model and hands the
 * output to parse_snippet_draft_output. The sensitivity check sits inside build_snippet_prompt, so
 * a blocked item never gets as far as having a prompt. Each failure ends the sequence at once and
 * becomes a single Japanese message for the user.
 */
#include "ai/snippet_drafting.h"

#include "core/text_helpers.h"
#include "core/utf8.h"
#include "history/item_detail.h"
#include "privacy/secret_like.h"
#include "settings/load_settings.h"

namespace marlovent::ai {

namespace {

using storage::ClipboardRepositoryError;
using Verdict = SnippetSourceVerdict;

std::unexpected<std::string> message(std::string_view text) { return std::unexpected(std::string(text)); }

LocalAiSnippetError run_error(LlamaRunError error) {
  switch (error) {
    case LlamaRunError::Io: return {LocalAiSnippetError::Kind::Io};
    case LlamaRunError::CommandFailed: return {LocalAiSnippetError::Kind::CommandFailed};
    case LlamaRunError::TimedOut: return {LocalAiSnippetError::Kind::TimedOut};
  }
  // Reached only by a value outside the named enumerators, which is then reported as an I/O
  // failure.
  return {LocalAiSnippetError::Kind::Io};
}

}  // namespace

// The returned views point at string literals, so they stay valid after the error object is gone.
// The verdict matters only for BlockedSource, where every verdict except NotText shares one
// message.
std::string_view local_ai_snippet_error_message(const LocalAiSnippetError& error) {
  switch (error.kind) {
    case LocalAiSnippetError::Kind::BlockedSource:
      return error.verdict == Verdict::NotText ? "テキスト履歴だけAIでスニペット化できます"
                                               : "秘密情報候補、private source、除外アプリの履歴はAIに渡せません";
    case LocalAiSnippetError::Kind::Io:
    case LocalAiSnippetError::Kind::CommandFailed:
      return "AIスニペット候補を生成できませんでした。履歴は変更されていません";
    case LocalAiSnippetError::Kind::TimedOut:
      return "AIスニペット候補の生成がタイムアウトしました。履歴は変更されていません";
    case LocalAiSnippetError::Kind::InvalidOutput:
      return "AIの出力をスニペット候補として読み取れませんでした。履歴は変更されていません";
  }
  return "";
}

// The first matching reason is returned, so the order decides what is reported: a blank item from
// an ignored app gives IgnoredApp, not NotText. Stored flags are consulted first, and the text
// itself is scanned last.
SnippetSourceVerdict snippet_source_sensitivity_check(const history::HistoryItemDetail& item,
                                                      const settings::AppSettings& settings) {
  if (item.item_kind == history::ClipboardItemKind::image || item.item_kind == history::ClipboardItemKind::file) {
    return Verdict::NotText;
  }
  if (item.source_app_private) return Verdict::PrivateSource;
  if (item.source_app_key) {
    for (const auto& profile : settings.app_clipboard_profiles) {
      // Only the Ignore behavior blocks an item; a profile with another behavior for the same app
      // has no effect here.
      if (profile.app_key == *item.source_app_key && profile.behavior == settings::AppClipboardBehavior::Ignore) {
        return Verdict::IgnoredApp;
      }
    }
  }
  // Either mark from earlier is enough to block, without looking at the text again.
  if (item.privacy_masked || item.privacy_risk_reason) return Verdict::SensitiveContent;
  const std::string source = snippet_source_text(item);
  // Text and rich text items can still turn out blank, and then there is nothing to draft from.
  if (core::trim_unicode_whitespace(source).empty()) return Verdict::NotText;
  if (privacy::detect_secret_like(source)) return Verdict::SensitiveContent;
  return Verdict::Allowed;
}

// Runs the sensitivity check itself, so callers need not do so first. On refusal the verdict
// travels in the error and selects the message.
core::Expected<std::string, LocalAiSnippetError> build_snippet_prompt(const history::HistoryItemDetail& item,
                                                                     const settings::AppSettings& settings) {
  const Verdict verdict = snippet_source_sensitivity_check(item, settings);
  if (verdict != Verdict::Allowed) {
    return std::unexpected(LocalAiSnippetError{LocalAiSnippetError::Kind::BlockedSource, verdict});
  }
  // Held in a named local because label is a view into it; a temporary would be gone before the
  // label is appended.
  const std::string label_text = item.local_ai_label.value_or("");
  const std::string_view label = core::trim_unicode_whitespace(label_text);
  // This wording is tied to the parser. The JSON keys must match kKeys, the category list must
  // match what category_from_word can return, and the trigger rules follow is_valid_trigger_body,
  // so a change on one side needs the other.
  std::string prompt =
      "You are Marlovent's local snippet drafting engine.\n"
      "\n"
      "Your task is to read one clipboard history item and convert it into a reusable text-expansion snippet "
      "draft: a short trigger that expands into the snippet body.\n"
      "\n"
      "Rules:\n"
      "- Return only valid JSON.\n"
      "- Do not use Markdown.\n"
      "- Do not add explanations outside JSON.\n"
      "- Do not include secrets, passwords, API keys, tokens, private keys, recovery phrases, or credentials.\n"
      "- If the item is one-off, too specific, sensitive, or not useful as a reusable snippet, set \"shouldCreate\": "
      "false.\n"
      "- The user must review and edit the draft before saving, so do not claim the snippet was saved.\n"
      "- Use Japanese titles and variable names when the source text is Japanese.\n"
      "- Replace names, dates, recipients, targets, ticket numbers, project names, and similar one-off values with "
      "{variable} placeholders when that makes reuse easier.\n"
      "- Keep placeholders concise and list the same names in \"variables\".\n"
      "- Suggest a trigger beginning with ; using lowercase ASCII letters, numbers, or hyphen only.\n"
      "- Do not use slash commands, URLs, dots, backslashes, or shell-looking command words as triggers.\n"
      "- Preserve line breaks when useful.\n"
      "\n"
      "Allowed categories:\n"
      "reply, mail, prompt, memo, command, code, error, invoice, contact, other\n"
      "\n"
      "Return JSON:\n"
      "{\n"
      "\"shouldCreate\": true,\n"
      "\"title\": \"short title\",\n"
      "\"trigger\": \";short-trigger\",\n"
      "\"content\": \"snippet body with {variables}\",\n"
      "\"category\": \"one allowed category\",\n"
      "\"variables\": [\"variable name\"],\n"
      "\"reason\": \"short reason\"\n"
      "}\n"
      "\n"
      "CONTENT_KIND:\n";
  prompt += history::item_kind_text(item.item_kind);
  prompt += "\n\nLOCAL_AI_LABEL:\n";
  prompt += label.empty() ? std::string_view("unclassified") : label;
  prompt += "\n\nSOURCE_TEXT:\n<<<MARLOVENT_SNIPPET_SOURCE\n";
  // Only the first 2400 characters reach the model, whereas the sensitivity check has scanned the
  // full text.
  prompt += core::truncate_chars(snippet_source_text(item), 2400);
  prompt += "\nMARLOVENT_SNIPPET_SOURCE\n";
  return prompt;
}

// Settings are read on each call, so switching local AI off or pausing it applies to the next
// request. Cheap refusals come before the model run, the slow step.
core::Expected<LocalAiSnippetDraft, std::string> generate_local_ai_snippet_draft(SnippetDraftServices& services,
                                                                                std::int64_t id) {
  auto settings = settings::load_settings(services.settings);
  if (!settings) return message("設定を読み書きできませんでした");
  if (!settings->local_ai_enabled) return message("ローカルAIがOFFです。設定でONにしてから実行してください");
  if (settings->local_ai_paused) return message("ローカルAIが一時停止中です。設定で再開してから実行してください");
  auto item = history::get_clipboard_item_detail(services.clipboard, id);
  if (!item) {
    return message(item.error().kind() == ClipboardRepositoryError::Kind::NotFound ? "履歴が見つかりませんでした"
                                                                                   : "履歴を読み込めませんでした");
  }
  auto prompt = build_snippet_prompt(*item, *settings);
  if (!prompt) return message(local_ai_snippet_error_message(prompt.error()));
  // Without a reader the list is empty and every trigger counts as free. The list is taken before
  // the model runs, so a trigger stored during the run is not noticed here.
  auto existing = services.existing_triggers ? services.existing_triggers()
                                             : storage::RepositoryResult<ExistingTriggers>(ExistingTriggers{});
  if (!existing) {
    return message(existing.error().kind() == ClipboardRepositoryError::Kind::NotFound
                       ? "履歴が見つかりませんでした"
                       : "スニペット候補の準備に失敗しました");
  }
  auto executable = services.models.installed_llama_cli_path();
  if (!executable) {
    return message(executable.error() == RuntimeUnavailable::Unsupported
                       ? "この環境ではローカルAIランタイムを使用できません"
                       : "ローカルAIランタイムの準備が必要です");
  }
  auto model = services.models.ready_model_file_path();
  if (!model) return message("Gemma 4モデルのダウンロードが必要です");
  // The prompt is moved into the run and must not be used afterwards; item and existing are kept
  // because the parser needs them.
  auto output = run_timed_llama_cli(services.processes, services.clock, services.temp_root, "snippet", *executable,
                                    *model, std::move(*prompt), services.profile);
  if (!output) return message(local_ai_snippet_error_message(run_error(output.error())));
  // The item supplies the fallback content, the source id and the hash, and existing steers the
  // trigger away from those in use.
  auto draft = parse_snippet_draft_output(*output, *item, *existing);
  // The verdict keeps its default here, as only BlockedSource reads it.
  if (!draft) return message(local_ai_snippet_error_message({LocalAiSnippetError::Kind::InvalidOutput}));
  return std::move(*draft);
}

}  // namespace marlovent::ai
