// Which items may reach the model, the prompt they get, and how the model's
// answer becomes the stored analysis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/indexing_prompt.h"

namespace marlovent::ai {
namespace {

// N copies of a character and then a tail. Out of line: GCC 12 warns
// falsely about `std::string(n, c) + "..."` once it is inlined.
[[gnu::noinline]] std::string run_of(std::size_t n, char c, std::string_view tail = {}) {
  std::string text(n, c);
  text.append(tail);
  return text;
}

history::HistoryItemDetail text_detail(std::string content) {
  history::HistoryItemDetail item;
  item.id = 7;
  item.content = std::move(content);
  return item;
}

const std::string kAnswer =
    R"({"indexable": true, "label": "Link", "summary": " A page ", "keywords": ["docs", "Docs", " "],)"
    R"( "searchText": "", "reason": "it is a link", "confidence": 1.7})";

TEST(IndexingPrompt, TemplateByteForByte) {
  auto item = text_detail("hello\nworld");
  item.source_app_key = "editor";
  const std::string want =
      "You are Marlovent's local clipboard history indexing engine.\n\n"
      "Your task is to read one clipboard history item and create searchable metadata.\n\n"
      "Rules:\n- Return only valid JSON.\n- Do not use Markdown.\n- Do not add explanations outside JSON.\n"
      "- Do not include secrets, passwords, API keys, tokens, private keys, recovery phrases, or credentials.\n"
      "- If the content appears sensitive, set \"indexable\": false.\n- Keep the summary short.\n"
      "- Use Japanese labels and summaries when the content or user context is Japanese.\n"
      "- Preserve code terms, commands, file names, URLs, error messages, and product names.\n"
      "- Generate keywords that a user might search for later.\n"
      "- Generate searchText using both original terms and likely related search words.\n"
      "- Do not invent specific facts that are not implied by the content.\n\n"
      "Allowed labels:\ncode, error, url, command, json, prompt, reply, invoice, contact, memo, image, file, other\n\n"
      "Return JSON:\n{\n\"indexable\": true,\n\"label\": \"one allowed label\",\n"
      "\"summary\": \"short summary for search\",\n\"keywords\": [\"3 to 8 keywords\"],\n"
      "\"searchText\": \"compact text optimized for search\",\n\"reason\": \"short reason for detail view\",\n"
      "\"confidence\": 0.0\n}\n\nCONTENT_KIND:\ntext\n\nSOURCE_APP:\neditor\n\n"
      "CONTENT:\n<<<MARLOVENT_CONTENT\nhello\nworld\nMARLOVENT_CONTENT\n";
  EXPECT_EQ(build_indexing_prompt(item, {}), want);
  item.source_app_label = "Editor";
  EXPECT_NE(build_indexing_prompt(item, {})->find("SOURCE_APP:\nEditor\n"), std::string::npos);
  item.source_app_key.reset();
  item.source_app_label.reset();
  EXPECT_NE(build_indexing_prompt(item, {})->find("SOURCE_APP:\nunknown\n"), std::string::npos);
}

TEST(IndexingPrompt, ContentIsCutAt2400Characters) {
  auto whole = build_indexing_prompt(text_detail(std::string(2400, 'a')), {}).value();
  EXPECT_NE(whole.find(run_of(2400, 'a', "\nMARLOVENT_CONTENT\n")), std::string::npos);
  auto cut = build_indexing_prompt(text_detail(std::string(3000, 'a')), {}).value();
  EXPECT_NE(cut.find("\n" + run_of(2400, 'a', "...\nMARLOVENT_CONTENT\n")), std::string::npos);
}

TEST(IndexingPrompt, ExclusionsAndEmptyTextGetNoPrompt) {
  settings::AppSettings settings;
  settings.app_clipboard_profiles.push_back({"vault", "Vault", settings::AppClipboardBehavior::Ignore, false, {}, {}});
  settings.app_clipboard_profiles.push_back({"notes", "Notes", settings::AppClipboardBehavior::Private, false, {}, {}});

  auto private_app = text_detail("-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----");
  private_app.source_app_private = true;
  EXPECT_EQ(indexing_sensitivity_check(private_app, settings), IndexingExclusion::PrivateSourceApp);
  auto ignored = text_detail("meeting notes");
  ignored.source_app_key = "vault";
  EXPECT_EQ(indexing_sensitivity_check(ignored, settings), IndexingExclusion::ExcludedSourceApp);
  auto private_profile = text_detail("meeting notes");
  private_profile.source_app_key = "notes";
  EXPECT_EQ(indexing_sensitivity_check(private_profile, settings), std::nullopt);
  auto secret = text_detail("-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----");
  EXPECT_EQ(indexing_sensitivity_check(secret, settings), IndexingExclusion::SecretLikeContent);

  for (const auto& item : {private_app, ignored, secret, text_detail(" \n\t ")}) {
    EXPECT_FALSE(build_indexing_prompt(item, settings).has_value()) << item.content;
  }
  history::HistoryItemDetail image;
  image.item_kind = history::ClipboardItemKind::image;
  EXPECT_NE(build_indexing_prompt(image, settings)->find("CONTENT_KIND:\nimage\n"), std::string::npos);

  auto analysis = build_indexing_analysis(private_app, settings, describe_history_item_ja(private_app, {}), kAnswer);
  EXPECT_EQ(analysis.reason, "Source app is marked private");
  EXPECT_EQ(analysis.confidence, 1.0);
  EXPECT_TRUE(analysis.keywords.empty());
  EXPECT_FALSE(analysis.indexable);
  EXPECT_EQ(analysis.summary, "Excluded from semantic search indexing");
}

TEST(IndexingOutput, ReadFromBraceToBraceAndNormalised) {
  auto parsed = parse_indexing_output("Sure! " + kAnswer + " Hope this helps.<end_of_turn>").value();
  EXPECT_EQ(parsed.label, "url");
  EXPECT_EQ(parsed.summary, "A page");
  EXPECT_EQ(parsed.keywords, std::vector<std::string>{"docs"});
  EXPECT_EQ(parsed.search_text, "url A page docs");
  EXPECT_EQ(parsed.reason, "it is a link");
  EXPECT_EQ(parsed.confidence, 1.0);
  EXPECT_TRUE(parsed.indexable);
}

TEST(IndexingOutput, Table) {
  auto with = [](std::string key, std::string value) {
    std::string answer = kAnswer;
    const std::string needle = "\"" + key + "\": ";
    auto at = answer.find(needle) + needle.size();
    auto end = answer.find_first_of(",}", answer[at] == '[' ? answer.find(']', at) : at);
    return answer.replace(at, end - at, value);
  };
  struct Case {
    std::string name;
    std::string output;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"bare", kAnswer, true},
      {"array form", R"([true, "memo", "s", ["k"], "t", "r", 0.5])", true},
      {"array too short", R"([true, "memo", "s", ["k"], "t", "r"])", false},
      {"closing brace first", "} oops {", false},
      {"no json", "I cannot help with that", false},
      {"empty", "", false},
      {"label not a string", with("label", "3"), false},
      {"keyword not a string", with("keywords", "[1]"), false},
      {"missing key", R"({"indexable": true, "label": "memo"})", false},
      {"key twice", R"({"indexable": true, "indexable": true, "label": "m", "summary": "s", "keywords": [],)"
                    R"( "searchText": "", "reason": "", "confidence": 0})", false},
      {"extra key ignored", R"({"x": 1, "indexable": true, "label": "m", "summary": "s", "keywords": [],)"
                            R"( "searchText": "", "reason": "", "confidence": 0})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_indexing_output(c.output).has_value(), c.usable) << c.name;

  EXPECT_EQ(parse_indexing_output(with("confidence", "-0.2"))->confidence, 0.0);
  EXPECT_EQ(parse_indexing_output(with("label", "\"note\""))->label, "memo");
  EXPECT_EQ(parse_indexing_output(with("label", "\"spreadsheet\""))->label, "other");
  EXPECT_EQ(parse_indexing_output(with("summary", "\"  \""))->summary, "Searchable clipboard history item");
  EXPECT_EQ(parse_indexing_output(with("reason", "\"\""))->reason, std::nullopt);
}

TEST(IndexingAnalysis, CombinesAnswerExclusionAndRules) {
  auto item = text_detail("git status --short");
  auto description = describe_history_item_ja(item, {});
  auto rules = rule_based_indexing_output(item, description);

  EXPECT_EQ(build_indexing_analysis(item, {}, description, std::nullopt), rules);
  EXPECT_EQ(build_indexing_analysis(item, {}, description, "garbage"), rules);

  std::string not_indexable = kAnswer;
  not_indexable.replace(not_indexable.find("true"), 4, "false");
  auto excluded = build_indexing_analysis(item, {}, description, not_indexable);
  EXPECT_EQ(excluded.label, "url");
  EXPECT_EQ(excluded.confidence, 1.0);
  EXPECT_EQ(excluded.search_text, "not indexed privacy sensitive excluded");
  EXPECT_EQ(excluded.reason, "The model marked this item as sensitive or not indexable");
  EXPECT_FALSE(excluded.indexable);

  std::string blank_keywords = kAnswer;
  blank_keywords.replace(blank_keywords.find("[\"docs\", \"Docs\", \" \"]"), 21, "[\" \"]");
  auto model = build_indexing_analysis(item, {}, description, blank_keywords);
  EXPECT_EQ(model.keywords, rules.keywords);
  EXPECT_EQ(model.label, "url");
  EXPECT_TRUE(model.indexable);
}

}  // namespace
}  // namespace marlovent::ai
