/*
 * Checks the life cycle of the local embedding model's folder: status, prepare and delete, called
 * with a model id on a manager rooted in a temporary folder. Prepare writes manifest.json, status
 * derives its state and byte count from the folder, and delete empties it again, so the tests
 * compare what a call returns with what is on disk. Time comes from a virtual clock, which makes
 * the manifest's text predictable.
 */
#include "search/embedding_model_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "search/lexical_embedding.h"
#include "support/temp_dir.h"

namespace marlovent::search {
namespace {

class EmbeddingModelManagerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may dereference
  // manager_ without checking it.
  void SetUp() override {
    auto manager = new_embedding_model_manager(dir_.path(), clock_);
    ASSERT_TRUE(manager.has_value());
    manager_.emplace(std::move(*manager));
  }
  void write_manifest(const std::string& text) {
    // Building the manager makes only the parent folder, and an output stream does not create
    // missing folders.
    std::filesystem::create_directories(manager_->model_dir());
    // Opening truncates the file, so each case replaces the one before. The temporary stream
    // closes at the end of the statement, before status reads the file.
    std::ofstream(manager_->model_dir() / "manifest.json", std::ios::binary) << text;
  }

  test_support::TempDir dir_;
  core::VirtualClock clock_;
  std::optional<EmbeddingModelManager> manager_;
};

TEST_F(EmbeddingModelManagerTest, OnlyTheLexicalModelIdIsKnownAndOtherIdsTouchNothing) {
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "embedding-models"));
  // One id differs by a capital letter, one is the version string and one is empty: the id has to
  // match exactly, case included.
  for (const char* id : {"Marlovent-lexical-embedding-v1", "marlovent-lexical-embedding-v1-d384", ""}) {
    auto status = manager_->get_local_ai_embedding_model_status(id);
    ASSERT_FALSE(status.has_value()) << id;
    EXPECT_EQ(embedding_model_error_message(status.error()), "embeddingモデルの情報が見つかりませんでした");
    EXPECT_FALSE(manager_->prepare_local_ai_embedding_model(id).has_value());
    EXPECT_FALSE(manager_->delete_local_ai_embedding_model(id).has_value());
  }
  // With the known id even a status call creates this folder, so its absence shows that an unknown
  // id is rejected before any file work.
  EXPECT_FALSE(std::filesystem::exists(manager_->model_dir()));
}

TEST_F(EmbeddingModelManagerTest, PrepareWritesTheManifestThatStatusReads) {
  auto fresh = manager_->get_local_ai_embedding_model_status(LEXICAL_EMBEDDING_MODEL_ID);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->state, EmbeddingModelState::NotDownloaded);
  EXPECT_EQ(fresh->usage_bytes, 0u);
  EXPECT_TRUE(std::filesystem::is_directory(manager_->model_dir()));

  auto prepared = manager_->prepare_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID);
  ASSERT_TRUE(prepared.has_value());
  const auto manifest = manager_->model_dir() / "manifest.json";
  std::ifstream in(manifest);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared byte for byte: two-space indent, fixed key order and no final newline. preparedAt is
  // the virtual clock's start time, since nothing has advanced it.
  EXPECT_EQ(text, "{\n  \"modelId\": \"marlovent-lexical-embedding-v1\",\n  \"displayName\": \"Marlovent local lexical "
                  "embedding\",\n  \"version\": \"marlovent-lexical-embedding-v1-d384\",\n  \"dimensions\": 384,\n  "
                  "\"preparedAt\": \"2026-01-01T00:00:00.000Z\"\n}");

  auto status = manager_->get_local_ai_embedding_model_status(LEXICAL_EMBEDDING_MODEL_ID);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->state, EmbeddingModelState::Ready);
  // The manifest is the only file in the folder, so its size is the whole usage.
  EXPECT_EQ(status->usage_bytes, std::filesystem::file_size(manifest));
  EXPECT_EQ(to_json_value(*status).dump(),
            fmt::format(R"({{"modelId":"marlovent-lexical-embedding-v1","displayName":"Marlovent local lexical )"
                        R"(embedding","version":"marlovent-lexical-embedding-v1-d384","state":"ready","dimensions":384,)"
                        R"("modelDir":"{}","usageBytes":{},"errorMessage":null}})",
                        manager_->model_dir().string(), std::filesystem::file_size(manifest)));
}

TEST_F(EmbeddingModelManagerTest, AnInvalidManifestMeansNotPrepared) {
  // displayName differs from the one prepare writes, so the Ready rows also show that status does
  // not insist on it.
  const std::string good_head =
      R"({"modelId":"marlovent-lexical-embedding-v1","displayName":"x","version":"marlovent-lexical-embedding-v1-d384",)";
  struct Case {
    std::string_view label;
    std::string text;
    EmbeddingModelState state;
  };
  // Each NotDownloaded row breaks one rule of an otherwise valid manifest. preparedAt must be
  // present, yet "t" is accepted, so it need not be a date.
  const Case cases[] = {
      {"valid", good_head + R"("dimensions":384,"preparedAt":"t"})", EmbeddingModelState::Ready},
      {"383 dimensions", good_head + R"("dimensions":383,"preparedAt":"t"})", EmbeddingModelState::NotDownloaded},
      {"no preparedAt", good_head + R"("dimensions":384})", EmbeddingModelState::NotDownloaded},
      {"version is the model id",
       R"({"modelId":"marlovent-lexical-embedding-v1","displayName":"x","version":"marlovent-lexical-embedding-v1","dimensions":384,"preparedAt":"t"})",
       EmbeddingModelState::NotDownloaded},
      {"trailing white space", good_head + R"("dimensions":384,"preparedAt":"t"})" + "\n \t", EmbeddingModelState::Ready},
      {"trailing text", good_head + R"("dimensions":384,"preparedAt":"t"} x)", EmbeddingModelState::NotDownloaded},
      {"not UTF-8", good_head + "\"dimensions\":384,\"preparedAt\":\"\xff\"}", EmbeddingModelState::NotDownloaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_manifest(c.text);
    auto status = manager_->get_local_ai_embedding_model_status(LEXICAL_EMBEDDING_MODEL_ID);
    // A bad manifest is not an error: the call succeeds and reports the model as not prepared.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, c.state);
  }
}

TEST_F(EmbeddingModelManagerTest, DeleteLeavesAnEmptyFolderWhetherOrNotOneExisted) {
  // Nothing has created the folder yet. Delete still succeeds and leaves an empty one behind.
  auto gone = manager_->delete_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->state, EmbeddingModelState::NotDownloaded);
  EXPECT_TRUE(std::filesystem::is_empty(manager_->model_dir()));

  ASSERT_TRUE(manager_->prepare_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID));
  // A subfolder beside the manifest shows that delete clears the whole content, not just the file
  // that prepare wrote.
  std::filesystem::create_directory(manager_->model_dir() / "extra");
  auto deleted = manager_->delete_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->usage_bytes, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(manager_->model_dir()));
}

}  // namespace
}  // namespace marlovent::search
