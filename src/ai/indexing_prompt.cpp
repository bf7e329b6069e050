/*
 * Decides whether a clipboard item may go to the model, builds the prompt for it and turns the
 * model's answer into an index entry. The sensitivity check guards both ends:
 * build_indexing_prompt gives no prompt for an excluded item, and build_indexing_analysis checks
 * again before it looks at any answer. A usable answer is normalized and cut to length, and an
 * absent or unusable one gives way to the rule-based description. Excluded items get fixed texts
 * in place of their content.
 */
#include "ai/indexing_prompt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "privacy/secret_like.h"

namespace marlovent::ai {

namespace {

using history::ClipboardItemKind;

void remove_all(std::string& text, std::string_view marker) {
  // The search resumes at the erase position, because the text after the marker has moved there;
  // markers standing back to back are therefore all found.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.erase(at, marker.size());
  }
}

// The order matters: an answer given as an array is matched to these keys by position, and
// read_values unpacks its pointers in the same order.
constexpr std::array<std::string_view, 7> kOutputKeys = {"indexable",  "label",  "summary",   "keywords",
                                                         "searchText", "reason", "confidence"};

struct RawIndexingOutput {
  bool indexable = false;
  std::string label;
  std::string summary;
  std::vector<std::string> keywords;
  std::string search_text;
  std::string reason;
  double confidence = 0;
};

// Reads the seven values, in key order, or nothing when one has the wrong type.
std::optional<RawIndexingOutput> read_values(const std::array<const core::Json*, 7>& values) {
  // The types are strict, with no conversion: a confidence of "0.9" in quotes or a single keyword
  // that is not a string discards the whole answer.
  const auto& [indexable, label, summary, keywords, search_text, reason, confidence] = values;
  if (!indexable->is_boolean() || !label->is_string() || !summary->is_string() || !keywords->is_array() ||
      !search_text->is_string() || !reason->is_string() || !confidence->is_number()) {
    return std::nullopt;
  }
  RawIndexingOutput raw;
  raw.indexable = indexable->get<bool>();
  raw.label = label->get<std::string>();
  raw.summary = summary->get<std::string>();
  for (const auto& keyword : *keywords) {
    if (!keyword.is_string()) return std::nullopt;
    raw.keywords.push_back(keyword.get<std::string>());
  }
  raw.search_text = search_text->get<std::string>();
  raw.reason = reason->get<std::string>();
  raw.confidence = confidence->get<double>();
  return raw;
}

// A key given twice at the top level makes the answer unusable, so the
// parse keeps count of the top-level keys as they go by.
std::optional<core::Json> parse_without_repeated_keys(std::string_view text) {
  if (core::json_too_deep(text)) return std::nullopt;
  std::set<std::string> top_level_keys;
  bool repeated = false;
  // Keys of the outermost object arrive at depth 1, so repeats inside nested objects are not
  // counted. Left alone, the parser would settle {"label":"code","label":"url"} silently on one
  // value. Returning true keeps every element, and the repeat is judged once parsing is over.
  auto watch = [&](int depth, core::Json::parse_event_t event, core::Json& parsed) {
    if (event == core::Json::parse_event_t::key && depth == 1 && !top_level_keys.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  // With exceptions off, malformed text yields a discarded value, which is tested next.
  core::Json value = core::Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<RawIndexingOutput> read_raw_output(std::string_view candidate) {
  auto value = parse_without_repeated_keys(candidate);
  if (!value) return std::nullopt;
  // These pointers refer into value, so it has to stay alive until read_values has copied
  // everything out.
  std::array<const core::Json*, 7> values{};
  if (value->is_array()) {
    // An array needs exactly seven elements, as position is the only thing naming them. An object
    // may hold its keys in any order, and extra keys are ignored.
    if (value->size() != kOutputKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &(*value)[i];
  } else if (value->is_object()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto found = value->find(std::string(kOutputKeys[i]));
      if (found == value->end()) return std::nullopt;
      values[i] = &*found;
    }
  } else {
    return std::nullopt;
  }
  return read_values(values);
}

std::string_view kind_word(ClipboardItemKind kind) { return history::item_kind_text(kind); }

// Only the label, reason and confidence vary. The summary and search text are constants and the
// keywords stay empty, so none of the item's own text enters through them. The initializers follow
// the field order of the struct, ending with indexable = false.
LocalAiIndexingAnalysis excluded_analysis(std::string label, std::string_view reason, std::optional<double> confidence) {
  return LocalAiIndexingAnalysis{std::move(label),     std::string(kExcludedSummary), {}, std::string(kExcludedSearchText),
                                 std::string(reason), confidence,                     false};
}

}  // namespace

std::string strip_turn_markers(std::string_view text) {
  std::string out(text);
  remove_all(out, "<end_of_turn>");
  remove_all(out, "<eos>");
  return out;
}

std::string_view exclusion_reason(IndexingExclusion exclusion) {
  switch (exclusion) {
    case IndexingExclusion::PrivateSourceApp: return "Source app is marked private";
    case IndexingExclusion::ExcludedSourceApp: return "Source app is excluded from AI indexing";
    case IndexingExclusion::SecretLikeContent: return "High-confidence sensitive content is excluded from AI indexing";
  }
  return "";
}

// The first match decides the reason that is reported: the private flag, then the app's profile,
// then the content. An item without an app key skips the profile step but still has its text
// examined.
std::optional<IndexingExclusion> indexing_sensitivity_check(const history::HistoryItemDetail& item,
                                                            const settings::AppSettings& settings) {
  if (item.source_app_private) return IndexingExclusion::PrivateSourceApp;
  if (item.source_app_key) {
    for (const auto& profile : settings.app_clipboard_profiles) {
      if (profile.app_key == *item.source_app_key && profile.behavior == settings::AppClipboardBehavior::Ignore) {
        return IndexingExclusion::ExcludedSourceApp;
      }
    }
  }
  // The full source text is examined here, although the prompt later carries only its beginning.
  if (privacy::detect_secret_like(indexing_source_text(item))) return IndexingExclusion::SecretLikeContent;
  return std::nullopt;
}

std::optional<std::string> build_indexing_prompt(const history::HistoryItemDetail& item,
                                                 const settings::AppSettings& settings) {
  if (indexing_sensitivity_check(item, settings)) return std::nullopt;
  const std::string source = indexing_source_text(item);
  // Text made only of whitespace counts as nothing to index, but the prompt below uses the
  // untrimmed source.
  if (core::trim_unicode_whitespace(source).empty()) return std::nullopt;
  const std::string source_app = item.source_app_label ? *item.source_app_label
                                 : item.source_app_key ? *item.source_app_key
                                                       : std::string("unknown");
  std::string prompt =
      "You are Marlovent's local clipboard history indexing engine.\n"
      "\n"
      "Your task is to read one clipboard history item and create searchable metadata.\n"
      "\n"
      "Rules:\n"
      "- Return only valid JSON.\n"
      "- Do not use Markdown.\n"
      "- Do not add explanations outside JSON.\n"
      "- Do not include secrets, passwords, API keys, tokens, private keys, recovery phrases, or credentials.\n"
      "- If the content appears sensitive, set \"indexable\": false.\n"
      "- Keep the summary short.\n"
      "- Use Japanese labels and summaries when the content or user context is Japanese.\n"
      "- Preserve code terms, commands, file names, URLs, error messages, and product names.\n"
      "- Generate keywords that a user might search for later.\n"
      "- Generate searchText using both original terms and likely related search words.\n"
      "- Do not invent specific facts that are not implied by the content.\n"
      "\n"
      "Allowed labels:\n"
      "code, error, url, command, json, prompt, reply, invoice, contact, memo, image, file, other\n"
      "\n"
      "Return JSON:\n"
      "{\n"
      "\"indexable\": true,\n"
      "\"label\": \"one allowed label\",\n"
      "\"summary\": \"short summary for search\",\n"
      "\"keywords\": [\"3 to 8 keywords\"],\n"
      "\"searchText\": \"compact text optimized for search\",\n"
      "\"reason\": \"short reason for detail view\",\n"
      "\"confidence\": 0.0\n"
      "}\n"
      "\n"
      "CONTENT_KIND:\n";
  prompt += kind_word(item.item_kind);
  prompt += "\n\nSOURCE_APP:\n";
  prompt += source_app;
  prompt += "\n\nCONTENT:\n<<<MARLOVENT_CONTENT\n";
  // Only the content is shortened, never the instructions: 3000 characters go in as the first 2400
  // followed by "...".
  prompt += indexing_truncate_chars(source, 2400);
  prompt += "\nMARLOVENT_CONTENT\n";
  return prompt;
}

std::optional<LocalAiIndexingAnalysis> parse_indexing_output(std::string_view output) {
  // The views below point into this string, so it must outlive them.
  const std::string cleaned = strip_turn_markers(output);
  const std::string_view text = core::trim_unicode_whitespace(cleaned);
  std::string_view candidate = text;
  const auto first = text.find('{');
  const auto last = text.rfind('}');
  // Cuts away chatter around the object: in `Sure: {"a":1} ok` the braces stand at 6 and 12, so
  // the 7 characters from 6 are kept. Without such a pair the whole trimmed text is tried, which
  // lets a plain array through.
  if (first != std::string_view::npos && last != std::string_view::npos && last > first) {
    candidate = text.substr(first, last - first + 1);
  }
  auto raw = read_raw_output(candidate);
  if (!raw) return std::nullopt;

  LocalAiIndexingAnalysis analysis;
  // An unknown label does not spoil the answer; it becomes "other".
  analysis.label = normalize_indexing_label(raw->label).value_or("other");
  const std::string_view summary = core::trim_unicode_whitespace(raw->summary);
  analysis.summary = summary.empty() ? std::string("Searchable clipboard history item") : indexing_truncate_chars(summary, 140);
  analysis.keywords = normalize_keywords(raw->keywords);
  const std::string_view search_text = core::trim_unicode_whitespace(raw->search_text);
  // The fallback is composed from the label, summary and keywords, so these must already be
  // normalized at this point.
  analysis.search_text = search_text.empty() ? fallback_search_text(analysis.label, analysis.summary, analysis.keywords)
                                             : indexing_truncate_chars(search_text, 900);
  const std::string_view reason = core::trim_unicode_whitespace(raw->reason);
  if (!reason.empty()) analysis.reason = indexing_truncate_chars(reason, 220);
  // Out-of-range values are pulled in, so 1.7 becomes 1.0 and -0.2 becomes 0.0. A non-finite value
  // leaves the confidence unset.
  if (std::isfinite(raw->confidence)) analysis.confidence = std::clamp(raw->confidence, 0.0, 1.0);
  analysis.indexable = raw->indexable;
  return analysis;
}

LocalAiIndexingAnalysis build_indexing_analysis(const history::HistoryItemDetail& item,
                                                const settings::AppSettings& settings,
                                                const RuleBasedDescription& description,
                                                const std::optional<std::string>& output) {
  // Exclusion comes before the output is even parsed, so an answer that already exists cannot
  // bring an excluded item into the index.
  if (auto exclusion = indexing_sensitivity_check(item, settings)) {
    // The label comes from the rules and the item itself, not from the model, and the confidence
    // is 1.0.
    return excluded_analysis(infer_indexing_label(description.title, item.item_kind, indexing_source_text(item)),
                             exclusion_reason(*exclusion), 1.0);
  }
  std::optional<LocalAiIndexingAnalysis> parsed;
  if (output) parsed = parse_indexing_output(*output);
  // No output and unreadable output end the same way, so the caller gets an analysis in either
  // case.
  if (!parsed) return rule_based_indexing_output(item, description);
  // When the model declines, its label and confidence are kept, but its summary, keywords, search
  // text and reason are replaced, as they might repeat the sensitive content.
  if (!parsed->indexable) {
    return excluded_analysis(parsed->label, "The model marked this item as sensitive or not indexable",
                             parsed->confidence);
  }
  // Normalizing can leave no keywords, for instance when all were blank. Only the keywords are
  // then borrowed from the rules; the other fields stay as parsed.
  if (parsed->keywords.empty()) parsed->keywords = rule_based_indexing_output(item, description).keywords;
  return *parsed;
}

}  // namespace marlovent::ai
