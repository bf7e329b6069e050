/*
 * Describes history items and prepares their index data by fixed rules, without running a model.
 * describe_history_item_ja picks a describer by item kind and gets a Japanese title, a summary and
 * keywords. rule_based_indexing_output turns that description into a label from a fixed set,
 * cleaned keywords, a shortened summary and search text. The helpers keep no state between calls,
 * and length limits count characters rather than bytes.
 */
#include "ai/analysis_rules.h"

#include <array>
#include <set>
#include <utility>

#include "core/text_helpers.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"

namespace marlovent::ai {

namespace {

using history::ClipboardItemKind;

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_whitespace(text)); }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// Expects a lower-case extension without its dot. An unknown or empty one gets the general word
// for a file.
std::string_view file_kind_word(std::string_view lowered_extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kWords = {{
      {"pdf", "PDF"},      {"png", "画像ファイル"}, {"jpg", "画像ファイル"},  {"gif", "画像ファイル"},
      {"jpeg", "画像ファイル"}, {"webp", "画像ファイル"}, {"zip", "圧縮ファイル"}, {"rar", "圧縮ファイル"},
      {"7z", "圧縮ファイル"}, {"doc", "文書"},       {"txt", "文書"},          {"rtf", "文書"},
      {"md", "文書"},       {"docx", "文書"},       {"xls", "表計算"},        {"csv", "表計算"},
      {"xlsx", "表計算"},   {"ppt", "プレゼン"},     {"pptx", "プレゼン"},
  }};
  for (const auto& [extension, word] : kWords) {
    if (extension == lowered_extension) return word;
  }
  return "ファイル";
}

// A size with only one known side counts as no size at all.
std::optional<std::pair<std::int64_t, std::int64_t>> image_size(const history::HistoryItemDetail& item) {
  if (!item.image || !item.image->width || !item.image->height) return std::nullopt;
  return std::pair{*item.image->width, *item.image->height};
}

// Returns a view into the item, so the item must outlive the result. Without a rich text part the
// plain content is used.
std::string_view text_for_rich(const history::HistoryItemDetail& item) {
  return item.rich_text ? std::string_view(item.rich_text->plain_text) : std::string_view(item.content);
}

RuleBasedDescription describe_image(const history::HistoryItemDetail& item,
                                    const std::optional<LocalAiImagePreprocess>& plan) {
  RuleBasedDescription description{"画像", "画像履歴です", {"画像"}};
  if (auto size = image_size(item)) {
    description.summary = std::to_string(size->first) + "x" + std::to_string(size->second) + "pxの画像です";
    // The reduction is mentioned only if there is one: a plan of 3000 to 768 adds the sentence,
    // 500 to 500 does not.
    if (plan && plan->target_long_edge < plan->original_long_edge) {
      description.summary += "。分析時は長辺" + std::to_string(plan->target_long_edge) + "pxへ縮小します";
    }
  }
  return description;
}

RuleBasedDescription describe_files(const history::HistoryItemDetail& item) {
  const auto& files = item.files;
  std::size_t folders = 0;
  for (const auto& file : files) folders += file.is_directory ? 1 : 0;
  RuleBasedDescription description;
  if (files.size() == 1 && files.front().is_directory) {
    description.title = "フォルダ";
  } else if (files.size() == 1) {
    // A missing extension becomes an empty string and so ends up with the general word.
    description.title = file_kind_word(core::ascii_lower(files.front().extension.value_or("")));
  } else {
    description.title = "ファイル";
  }
  if (files.size() == 1) {
    description.summary = files.front().file_name + " の履歴です";
  } else if (files.size() >= 2) {
    description.summary = std::to_string(files.size()) + "件のファイル履歴です";
  } else {
    description.summary = "ファイル履歴です";
  }
  // The set drops repeats and sorts, so keywords do not follow the file order: extensions TXT, png
  // and txt give png, txt.
  std::set<std::string> extensions;
  for (const auto& file : files) {
    if (file.extension && !file.extension->empty()) extensions.insert(core::ascii_lower(*file.extension));
  }
  for (const auto& extension : extensions) {
    if (description.keywords.size() == 5) break;
    description.keywords.push_back(extension);
  }
  if (folders > 0) {
    // Added after the limit of five, so a mixed list can have six keywords. That is still within
    // the eight that normalize_keywords keeps.
    description.keywords.insert(description.keywords.begin(), "フォルダ");
  } else if (description.keywords.empty()) {
    description.keywords.push_back(description.title);
  }
  return description;
}

// Underscore and hyphen count as word characters, so a name like my-file_name stays in one piece.
bool is_word_char(char32_t cp) { return core::is_alphabetic(cp) || core::is_number(cp) || cp == U'_' || cp == U'-'; }

// Compares exactly, so the caller must lower the word first.
bool is_stop_word(std::string_view lowered) {
  static constexpr std::array<std::string_view, 10> kStop = {"the",  "and",  "for",  "with", "from",
                                                             "this", "that", "true", "null", "false"};
  for (auto word : kStop) {
    if (word == lowered) return true;
  }
  return false;
}

}  // namespace

// The dots come on top of the limit: 40 characters with a limit of 32 give 32 plus three dots, 35
// in all.
std::string indexing_truncate_chars(std::string_view text, std::size_t limit) {
  if (core::char_count(text) <= limit) return std::string(text);
  return core::truncate_chars(text, limit) + "...";
}

// Maps synonyms onto the fixed labels, so " Link " gives url. The whole trimmed text has to match:
// "error log" gives nothing, and the caller then chooses another way.
std::optional<std::string> normalize_indexing_label(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kLabels = {{
      {"code", "code"},       {"error", "error"},    {"url", "url"},         {"link", "url"},
      {"command", "command"}, {"cmd", "command"},    {"json", "json"},       {"prompt", "prompt"},
      {"reply", "reply"},     {"response", "reply"}, {"invoice", "invoice"}, {"order", "invoice"},
      {"contact", "contact"}, {"address", "contact"}, {"memo", "memo"},      {"note", "memo"},
      {"image", "image"},     {"file", "file"},      {"folder", "file"},     {"other", "other"},
  }};
  const std::string lowered = core::ascii_lower(core::trim_unicode_whitespace(text));
  if (lowered.empty()) return std::nullopt;
  for (const auto& [word, label] : kLabels) {
    if (word == lowered) return std::string(label);
  }
  return std::nullopt;
}

std::vector<std::string> normalize_keywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> taken;
  for (const auto& keyword : keywords) {
    // Counts the keywords kept, so blank and repeated ones do not use up the eight places.
    if (taken.size() == 8) break;
    const std::string_view bare = core::trim_unicode_whitespace(keyword);
    if (bare.empty()) continue;
    // Cut before the comparison, so two longer keywords that share their first 32 characters count
    // as one.
    std::string cut = indexing_truncate_chars(bare, 32);
    bool repeat = false;
    // Ignores ASCII case and keeps the first spelling: "Git" followed by "git" leaves only "Git".
    for (const auto& earlier : taken) repeat = repeat || core::ascii_iequals(earlier, cut);
    if (!repeat) taken.push_back(std::move(cut));
  }
  return taken;
}

// The first match wins, so the order of the tests decides. "git push failed" is an error and not a
// command, because the error words are tested earlier, and a link containing "error" is still a
// url. Text that matches nothing, including empty text, is a memo.
TextClass classify_text_content(std::string_view text) {
  const std::string_view t = core::trim_unicode_whitespace(text);
  const std::string l = core::ascii_lower(t);
  // Looks at the outer brackets only; the text between them is not parsed.
  if ((t.starts_with('[') && t.ends_with(']')) || (t.starts_with('{') && t.ends_with('}'))) return {"json", "JSON"};
  if (starts_with_any(l, {"http://", "https://"})) return {"url", "URL"};
  if (contains_any(l, {"error", "exception", "failed", "traceback", "panic"})) return {"error", "エラー"};
  // The trailing space asks for an argument: "git status" is a command, while a bare "git" is not,
  // since the text was trimmed.
  if (starts_with_any(l, {"git ", "cargo ", "npm ", "pnpm ", "python ", "node "}) || starts_with_any(t, {"$ ", "> "})) {
    return {"command", "コマンド"};
  }
  if (contains_any(l, {"function ", "const ", "let ", "class ", "impl ", "fn "}) || contains_any(t, {"=>", "</"})) {
    return {"code", "コード"};
  }
  return {"memo", "メモ"};
}

// A hint that names a known label wins, then the item kind decides for images and files, and only
// then is the source text classified.
std::string infer_indexing_label(std::string_view hint, ClipboardItemKind kind, std::string_view source) {
  if (auto label = normalize_indexing_label(hint)) return *label;
  if (kind == ClipboardItemKind::image) return "image";
  if (kind == ClipboardItemKind::file) return "file";
  return std::string(classify_text_content(source).label);
}

std::string indexing_source_text(const history::HistoryItemDetail& item) {
  switch (item.item_kind) {
    case ClipboardItemKind::text: return item.content;
    case ClipboardItemKind::rich_text: return std::string(text_for_rich(item));
    case ClipboardItemKind::file: {
      std::string lines;
      for (const auto& file : item.files) {
        if (!lines.empty()) lines += '\n';
        lines += file.is_directory ? "folder: " : "file: ";
        lines += file.file_name;
        // The extension is repeated as a word of its own, so report.pdf becomes "file: report.pdf
        // .pdf".
        if (file.extension && !file.extension->empty()) lines += " ." + *file.extension;
      }
      return lines;
    }
    case ClipboardItemKind::image: {
      // Text that is blank after trimming counts as missing. The size is next, as in "image
      // 800x600px", and then a fixed phrase, so an image never yields an empty source.
      if (item.ocr_text) {
        std::string ocr = trimmed(*item.ocr_text);
        if (!ocr.empty()) return ocr;
      }
      if (auto size = image_size(item)) {
        return "image " + std::to_string(size->first) + "x" + std::to_string(size->second) + "px";
      }
      return "image clipboard history item";
    }
  }
  return item.content;
}

RuleBasedDescription describe_history_item_ja(const history::HistoryItemDetail& item,
                                              const std::optional<LocalAiImagePreprocess>& plan) {
  switch (item.item_kind) {
    case ClipboardItemKind::image: return describe_image(item, plan);
    case ClipboardItemKind::file: return describe_files(item);
    // Rich text keeps a fixed title instead of a classified one. That title is not a known label,
    // so the label later comes from classifying the text.
    case ClipboardItemKind::rich_text: return describe_text_content_ja("書式付きテキスト", text_for_rich(item));
    // Plain text leaves the switch, so that a kind without a case of its own is described as text
    // too.
    case ClipboardItemKind::text: break;
  }
  return describe_text_content_ja(classify_text_content(item.content).title, item.content);
}

RuleBasedDescription describe_text_content_ja(std::string_view title, std::string_view text) {
  const std::string collapsed = core::collapse_whitespace(text);
  RuleBasedDescription description;
  description.title = std::string(title);
  description.summary = collapsed.empty() ? std::string("空に近いテキストです") : indexing_truncate_chars(collapsed, 96);
  // Collects the first five distinct words of the text but lists them in sorted order. The
  // comparison is exact, so "Foo" and "foo" both count here and are merged later by
  // normalize_keywords.
  std::set<std::string> words;
  std::size_t pos = 0;
  while (pos < collapsed.size() && words.size() < 5) {
    std::size_t start = pos;
    // Reading the code point has already moved pos forward, so continue steps over the separator
    // and the loop cannot get stuck.
    if (!is_word_char(core::next_code_point(collapsed, pos))) continue;
    std::size_t end = pos;
    std::size_t chars = 1;
    while (end < collapsed.size()) {
      // A trial position: end advances only past word characters, which leaves the separator
      // outside the word.
      std::size_t next = end;
      if (!is_word_char(core::next_code_point(collapsed, next))) break;
      end = next;
      ++chars;
    }
    pos = end;
    const std::string_view word = std::string_view(collapsed).substr(start, end - start);
    // Counts characters and not bytes, so "go" is dropped while a Japanese word of three
    // characters stays.
    if (chars < 3 || is_stop_word(core::ascii_lower(word))) continue;
    words.insert(indexing_truncate_chars(word, 24));
  }
  description.keywords.assign(words.begin(), words.end());
  // Text without usable words falls back to its title, so the list is never empty.
  if (description.keywords.empty()) description.keywords.push_back(description.title);
  return description;
}

std::string fallback_search_text(std::string_view label, std::string_view summary,
                                 const std::vector<std::string>& keywords) {
  std::string joined;
  auto add = [&](std::string_view piece) {
    piece = core::trim_unicode_whitespace(piece);
    // Skipping blank pieces avoids double spaces: "memo", a blank summary and "tokyo" give "memo
    // tokyo".
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
  };
  add(label);
  add(summary);
  for (const auto& keyword : keywords) add(keyword);
  // The fixed phrase keeps the search text from being empty when all the pieces are blank.
  if (joined.empty()) return "clipboard history item";
  return indexing_truncate_chars(joined, 900);
}

LocalAiIndexingAnalysis rule_based_indexing_output(const history::HistoryItemDetail& item,
                                                   const RuleBasedDescription& description) {
  LocalAiIndexingAnalysis analysis;
  // The title serves as the hint. "URL" is a known label in itself, while "メモ" is not and falls
  // through to the item kind and the source text.
  analysis.label = infer_indexing_label(description.title, item.item_kind, indexing_source_text(item));
  analysis.keywords = normalize_keywords(description.keywords);
  analysis.summary = indexing_truncate_chars(description.summary, 140);
  // Must follow the three assignments above, because it joins the label, summary and keywords in
  // their final, shortened form.
  analysis.search_text = fallback_search_text(analysis.label, analysis.summary, analysis.keywords);
  analysis.reason = std::string(kRuleBasedReason);
  analysis.confidence = kRuleBasedConfidence;
  analysis.indexable = true;
  return analysis;
}

}  // namespace marlovent::ai
