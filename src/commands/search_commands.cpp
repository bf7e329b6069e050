/*
 * Registers the history search commands, the semantic index commands and the embedding model
 * commands. Bodies fetch the repository, the model manager or both as services, call one search
 * function, and where needed convert its error to a text for the page. The two history searches
 * are also tied to the calling window, which is known only when a call arrives, so their handler
 * is built anew for each call.
 */
#include "core/expected.h"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "history/messages.h"
#include "search/embedding_model_manager.h"
#include "search/history_query.h"
#include "search/semantic_embeddings.h"
#include "storage/clipboard_repository.h"

namespace marlovent::commands {
namespace {

using search::EmbeddingModelManager;
using storage::ClipboardRepository;

constexpr const char* kHistoryFailure = "クリップボード履歴を読み込めませんでした";
// Not shown: the page knows this answer and drops it.
constexpr std::string_view kSearchSuperseded = "superseded";
constexpr const char* kModelFailure = "embeddingモデルを管理できませんでした";

// A store result as the command's answer: the value, or the history text.
template <class T>
core::Expected<T, std::string> with_history_message(storage::RepositoryResult<T>&& result) {
  // Reached for searches too, but only after with_search_message has sorted out the superseded
  // ones.
  if (!result) return std::unexpected(history::history_error_message(result.error()));
  return std::move(*result);
}

// A search a newer one of its window stopped answers so, and the page
// drops the answer: its user is waiting for the newer one.
template <class T>
core::Expected<T, std::string> with_search_message(storage::RepositoryResult<T>&& result) {
  // This test must come first: with_history_message turns whatever error it gets into a history
  // text, and the page could then no longer tell a superseded search from a failed one.
  if (!result && search::is_superseded(result.error())) return std::unexpected(std::string(kSearchSuperseded));
  return with_history_message(std::move(result));
}

// A search command whose body knows the calling page: a newer search stops
// only an older one of the same window.
template <class Make>
CommandBinding page_search_command(std::string name, Make make) {
  // This first binding, made with an empty page label, supplies everything but the name and the
  // handler, such as what make_command recorded about the arguments. Its own handler is replaced
  // below and so never runs with the empty label.
  CommandBinding binding = make(std::string());
  binding.name = std::move(name);
  // `make` is copied into the handler, since the parameter is gone once this function returns.
  binding.handler = [make](const CommandCall& call, const core::StateRegistry& registry) {
    // A second binding is made with the caller's label and run at once. It is a temporary that
    // lives until the end of this statement, so its handler must not be kept beyond it. A call
    // from window `main` thus searches with page `main`.
    make(call.webview_label).handler(call, registry);
  };
  return binding;
}

template <class T>
core::Expected<T, std::string> with_model_message(search::EmbeddingModelResult<T>&& result) {
  // Model errors have a text function of their own and do not share the history wording.
  if (!result) return std::unexpected(search::embedding_model_error_message(result.error()));
  return std::move(*result);
}

// The three model commands differ only in the manager operation they call.
using ModelOperation =
    search::EmbeddingModelResult<search::EmbeddingModelStatus> (EmbeddingModelManager::*)(std::string_view);

// Works for a manager method that takes a model id and returns an EmbeddingModelStatus result; one
// with another signature does not convert to ModelOperation.
CommandBinding model_command(std::string name, ModelOperation operation) {
  return make_command(
      std::move(name), kModelFailure,
      [operation](EmbeddingModelManager& models, std::string model_id) {
        // `model_id` is owned by this body, so the string_view the operation receives stays valid
        // for the length of the call.
        return with_model_message((models.*operation)(model_id));
      },
      service<EmbeddingModelManager>("embeddingModelManager"), arg<std::string>("modelId"));
}

// One body serves two command names: both call delete_semantic_search_index and nothing else, so a
// change here affects the rebuild command as well.
CommandBinding delete_index_command(std::string name) {
  return make_command(
      std::move(name), "semantic search index could not be deleted",
      [](ClipboardRepository& repository, EmbeddingModelManager& models) {
        return search::delete_semantic_search_index(repository, models);
      },
      service<ClipboardRepository>("clipboardRepository"), service<EmbeddingModelManager>("embeddingModelManager"));
}

}  // namespace

void add_search_commands(std::vector<CommandBinding>& table) {
  // The name inside the lambda goes to make_command, and the one outside is what
  // page_search_command finally sets. Keep the two alike.
  table.push_back(page_search_command("query_history_items", [](std::string page) {
    return make_command(
        "query_history_items", kHistoryFailure,
        [page](ClipboardRepository& repository, search::QueryHistoryItemsRequest request) {
          // `page` was captured by value when this call's binding was made, so concurrent calls
          // from different windows each carry their own label.
          return with_search_message(search::query_history_items(repository, request, page));
        },
        service<ClipboardRepository>("repository"), arg<search::QueryHistoryItemsRequest>("request"));
  }));
  table.push_back(page_search_command("search_items", [](std::string page) {
    return make_command(
        "search_items", kHistoryFailure,
        [page](ClipboardRepository& repository, std::string query) {
          return with_search_message(search::search_items(repository, query, page));
        },
        service<ClipboardRepository>("repository"), arg<std::string>("query"));
  }));

  table.push_back(make_command(
      "generate_semantic_search_embedding", "意味検索インデックスを保存できませんでした",
      [](ClipboardRepository& repository, EmbeddingModelManager& models,
         std::int64_t id) -> core::Expected<search::SemanticSearchEmbeddingResult, std::string> {
        // The return type is spelled out above because the two returns below differ in type, which
        // a lambda cannot deduce.
        auto generated = search::generate_semantic_search_embedding(repository, models, id);
        if (!generated) return std::unexpected(search::semantic_embedding_error_message(generated.error()));
        return std::move(*generated);
      },
      service<ClipboardRepository>("clipboardRepository"), service<EmbeddingModelManager>("embeddingModelManager"),
      arg<std::int64_t>("id")));
  table.push_back(make_command(
      "get_semantic_search_index_status", "semantic search index status unavailable",
      [](ClipboardRepository& repository, EmbeddingModelManager& models) {
        // Returned without a message wrapper, so make_command receives this function's result as
        // it is.
        return search::get_semantic_search_index_status(repository, models);
      },
      service<ClipboardRepository>("clipboardRepository"), service<EmbeddingModelManager>("embeddingModelManager")));
  table.push_back(delete_index_command("delete_semantic_search_index"));
  table.push_back(delete_index_command("rebuild_semantic_search_index"));

  table.push_back(
      model_command("prepare_local_ai_embedding_model", &EmbeddingModelManager::prepare_local_ai_embedding_model));
  table.push_back(
      model_command("delete_local_ai_embedding_model", &EmbeddingModelManager::delete_local_ai_embedding_model));
  table.push_back(model_command("get_local_ai_embedding_model_status",
                                &EmbeddingModelManager::get_local_ai_embedding_model_status));
}

}  // namespace marlovent::commands
