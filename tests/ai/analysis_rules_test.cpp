// Rule-based descriptions and the label, keyword and length rules that every
// indexing result obeys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/analysis_rules.h"

namespace marlovent::ai {
namespace {

using history::ClipboardItemKind;

// N copies of a character and then a tail. Out of line: GCC 12 warns
// falsely about `std::string(n, c) + "..."` once it is inlined.
[[gnu::noinline]] std::string run_of(std::size_t n, char c, std::string_view tail = {}) {
  std::string text(n, c);
  text.append(tail);
  return text;
}

// Leaves item_kind at its default, which these tests need to be text.
history::HistoryItemDetail text_detail(std::string content) {
  history::HistoryItemDetail item;
  item.id = 1;
  item.content = std::move(content);
  return item;
}

// Either side may be missing, as may the OCR text; the image tests use that to reach the fallback
// wordings.
history::HistoryItemDetail image_detail(std::optional<std::int64_t> w, std::optional<std::int64_t> h,
                                        std::optional<std::string> ocr = {}) {
  history::HistoryItemDetail item;
  item.item_kind = ClipboardItemKind::image;
  item.image = history::HistoryImageInfo{std::nullopt, w, h, std::nullopt};
  item.ocr_text = std::move(ocr);
  return item;
}

// The extension is given without its dot and keeps its case, so lowering it is left to the code
// under test.
history::HistoryFileItem file(std::string name, std::optional<std::string> extension, bool folder = false) {
  history::HistoryFileItem item;
  item.file_name = std::move(name);
  item.extension = std::move(extension);
  item.is_directory = folder;
  return item;
}

history::HistoryItemDetail file_detail(std::vector<history::HistoryFileItem> files) {
  history::HistoryItemDetail item;
  item.item_kind = ClipboardItemKind::file;
  item.files = std::move(files);
  return item;
}

TEST(RuleBasedDescription, TextClassesAndLabels) {
  struct Case {
    std::string text;
    std::string title;
    std::string label;
  };
  // "gitk" is a memo because a command word must match as a whole, and "{not json at all}" counts
  // as JSON because the text is judged without a full parse. Empty text ends as a memo.
  const std::vector<Case> cases = {
      {"git status", "コマンド", "command"},
      {"$ ls", "コマンド", "command"},
      {"gitk", "メモ", "memo"},
      {"{not json at all}", "JSON", "json"},
      {"  [1, 2]  ", "JSON", "json"},
      {"https://example.com/a", "URL", "url"},
      {"Traceback (most recent call last)", "エラー", "error"},
      {"npm failed to install", "エラー", "error"},  // error wins over command
      {"const x = 1;", "コード", "code"},
      {"a => b", "コード", "code"},
      {"", "メモ", "memo"},
  };
  for (const auto& c : cases) {
    auto item = text_detail(c.text);
    auto description = describe_history_item_ja(item, std::nullopt);
    EXPECT_EQ(description.title, c.title) << c.text;
    // The title and the label come from two separate calls, so a new text class has to be known to
    // both.
    EXPECT_EQ(rule_based_indexing_output(item, description).label, c.label) << c.text;
  }
}

TEST(RuleBasedDescription, EmptyTextGivesTheFixedSummary) {
  auto item = text_detail("   ");
  auto analysis = rule_based_indexing_output(item, describe_history_item_ja(item, std::nullopt));
  EXPECT_EQ(analysis.summary, "空に近いテキストです");
  // With no words to pick from, the title itself becomes the keyword.
  EXPECT_EQ(analysis.keywords, std::vector<std::string>{"メモ"});
  EXPECT_EQ(analysis.label, "memo");
  // The search text is the label, the summary and the keywords joined with spaces.
  EXPECT_EQ(analysis.search_text, "memo 空に近いテキストです メモ");
  EXPECT_EQ(analysis.reason, "Rule-based fallback metadata was used");
  EXPECT_EQ(analysis.confidence, 0.55);
  EXPECT_TRUE(analysis.indexable);
}

TEST(RuleBasedDescription, SummaryCutsAt96Characters) {
  const std::string exact(96, 'x');
  // Exactly 96 characters pass unchanged. The 97 below are cut to 96 and the dots come on top,
  // making 99.
  EXPECT_EQ(describe_text_content_ja("メモ", exact).summary, exact);
  const std::string longer(97, 'y');
  EXPECT_EQ(describe_text_content_ja("メモ", longer).summary, run_of(96, 'y', "..."));
  // Characters, not bytes.
  std::string kana;
  for (int i = 0; i < 97; ++i) kana += "あ";
  // Each of these characters takes 3 bytes in UTF-8, so the cut falls at byte 288. Counting bytes
  // would cut far earlier and could split a character.
  EXPECT_EQ(describe_text_content_ja("メモ", kana).summary, kana.substr(0, 96 * 3) + "...");
}

TEST(RuleBasedDescription, KeywordsAreSortedDistinctWordsOfThreeOrMore) {
  auto description = describe_text_content_ja("メモ", "the zeta alpha an with alpha beta_1 gamma-ray delta epsilon");
  // "an" is too short, "the" and "with" are dropped although long enough, and the second "alpha"
  // is a repeat. Six words remain, but "epsilon" comes last in the text and falls outside the
  // limit of five. Sorting happens after that cut; sorting first would have dropped "zeta"
  // instead.
  EXPECT_EQ(description.keywords, (std::vector<std::string>{"alpha", "beta_1", "delta", "gamma-ray", "zeta"}));
}

TEST(RuleBasedDescription, Images) {
  // The note about shrinking appears only when the planned size is below the longer side: 768
  // against 1920 here, but not 640 against 640 below.
  EXPECT_EQ(describe_history_item_ja(image_detail(1920, 1080), LocalAiImagePreprocess{1920, 768}).summary,
            "1920x1080pxの画像です。分析時は長辺768pxへ縮小します");
  EXPECT_EQ(describe_history_item_ja(image_detail(640, 480), LocalAiImagePreprocess{640, 640}).summary,
            "640x480pxの画像です");
  // One missing side is enough to lose the size from the summary.
  EXPECT_EQ(describe_history_item_ja(image_detail(640, std::nullopt), std::nullopt).summary, "画像履歴です");
  auto ocr = image_detail(10, 10, "  invoice 42  ");
  // OCR text, once trimmed, takes the place of the size line that an image without it gets.
  EXPECT_EQ(indexing_source_text(ocr), "invoice 42");
  // The label follows the item's kind, so the word "invoice" in the OCR text does not change it.
  EXPECT_EQ(rule_based_indexing_output(ocr, describe_history_item_ja(ocr, std::nullopt)).label, "image");
  EXPECT_EQ(indexing_source_text(image_detail(640, 480)), "image 640x480px");
  EXPECT_EQ(indexing_source_text(image_detail(std::nullopt, std::nullopt)), "image clipboard history item");
}

TEST(RuleBasedDescription, Files) {
  auto two = file_detail({file("a.PDF", "PDF"), file("b.pdf", "pdf")});
  auto description = describe_history_item_ja(two, std::nullopt);
  // "PDF" and "pdf" fold into one lower-case keyword. Two files keep the general title, while a
  // single PDF further down gets a title of its own.
  EXPECT_EQ(description, (RuleBasedDescription{"ファイル", "2件のファイル履歴です", {"pdf"}}));

  auto bare = file_detail({file("README", std::nullopt)});
  description = describe_history_item_ja(bare, std::nullopt);
  // Without an extension to use, the keyword falls back to the title.
  EXPECT_EQ(description, (RuleBasedDescription{"ファイル", "README の履歴です", {"ファイル"}}));
  EXPECT_EQ(rule_based_indexing_output(bare, description).label, "file");

  auto folder = file_detail({file("src", std::nullopt, true)});
  description = describe_history_item_ja(folder, std::nullopt);
  EXPECT_EQ(description, (RuleBasedDescription{"フォルダ", "src の履歴です", {"フォルダ"}}));

  EXPECT_EQ(describe_history_item_ja(file_detail({file("r.pdf", "pdf")}), std::nullopt).title, "PDF");
  EXPECT_EQ(describe_history_item_ja(file_detail({file("x.XLSX", "XLSX")}), std::nullopt).title, "表計算");
  EXPECT_EQ(describe_history_item_ja(file_detail({}), std::nullopt).summary, "ファイル履歴です");
  // Each entry gets a line of its own, and the extension is added with a dot only where there is
  // one.
  EXPECT_EQ(indexing_source_text(file_detail({file("report.pdf", "pdf"), file("src", std::nullopt, true)})),
            "file: report.pdf .pdf\nfolder: src");
}

TEST(IndexingRules, Labels) {
  // Case and outer spaces are ignored and aliases map to one label, such as "Link" to "url". An
  // unknown word gives no label, not a default one.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Link", "url"}, {" note ", "memo"}, {"spreadsheet", std::nullopt}, {"CMD", "command"},
      {"folder", "file"}, {"order", "invoice"}, {"", std::nullopt}, {"JSON", "json"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(normalize_indexing_label(text), label) << text;
}

TEST(IndexingRules, KeywordsAreTrimmedCutAndDeduplicated) {
  // Repeats are found without regard to case, and the first spelling is kept. Blank entries
  // vanish.
  EXPECT_EQ(normalize_keywords({"Excel", "excel ", "EXCEL", " ", ""}), std::vector<std::string>{"Excel"});
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("k" + std::to_string(i));
  // The ninth keyword is dropped, since at most 8 are kept.
  EXPECT_EQ(normalize_keywords(nine).size(), 8u);
  EXPECT_EQ(normalize_keywords({std::string(32, 'a')}).front(), std::string(32, 'a'));
  // 32 characters fit. The 33rd causes a cut to 32 plus three dots, so a stored keyword can be 35
  // long.
  EXPECT_EQ(normalize_keywords({std::string(33, 'a')}).front(), run_of(32, 'a', "..."));
}

TEST(IndexingRules, FallbackSearchText) {
  // When every part is blank a fixed phrase is used, so the search text does not end up empty.
  EXPECT_EQ(fallback_search_text(" ", "", {" "}), "clipboard history item");
  // Parts are trimmed and empty ones skipped before joining, which avoids double spaces.
  EXPECT_EQ(fallback_search_text("url", " a link ", {"x", "", "y"}), "url a link x y");
  // The cut keeps 900 of the 950 characters, and the dots are added after them.
  EXPECT_EQ(fallback_search_text(std::string(950, 'z'), "", {}), run_of(900, 'z', "..."));
}

}  // namespace
}  // namespace marlovent::ai
