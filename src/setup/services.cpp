/*
 * Builds the program's shared services over one data folder and words the failures a start can
 * meet there. open_app_services works in two phases: first it makes the folder, opens the stores
 * and creates the managers that can fail, returning the first error as text; then it moves the
 * results into shared pointers and registers them. read_only_start_line asks separately whether
 * the database can be written, and data_folder_error_text words a folder that could not be made.
 */
#include "setup/services.h"

#include "ai/analysis_rows.h"
#include "core/private_files.h"
#include "search/embedding_rows.h"
#include "storage/disk_full.h"

namespace marlovent::shell {

core::Expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                           platform::Platform platform) {
  // Gives the services a fresh registry of their own and the built-in download sources, the
  // default of local_ai.
  return open_app_services(data_dir, platform, std::make_shared<core::StateRegistry>());
}

core::Expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                           platform::Platform platform,
                                                           std::shared_ptr<core::StateRegistry> registry,
                                                           const LocalAiSources& local_ai) {
  // The folder comes first, since the database file and several managers below are opened under
  // it.
  if (auto made = core::create_private_directories(data_dir); !made) {
    return std::unexpected(data_folder_error_text(made.error(), data_dir));
  }
  auto repository = storage::open_clipboard_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!repository) {
    // A store that could not be made for want of room says so: the bare
    // kind of the error would leave the user guessing.
    if (storage::is_disk_full(repository.error())) {
      return std::unexpected("the disk is full: no room for the history in " + data_dir.string());
    }
    return std::unexpected(std::string(repository.error().message()));
  }
  // Before any deletion can run: the local AI's rows and the embeddings go
  // with their items.
  if (auto handed = ai::add_analysis_item_rows(*repository); !handed) {
    // A failed hand-over ends the open: going on would let an item be deleted while its analysis
    // rows stayed behind.
    return std::unexpected(std::string(handed.error().message()));
  }
  if (auto handed = search::add_embedding_item_rows(*repository); !handed) {
    return std::unexpected(std::string(handed.error().message()));
  }
  // Settings and clipboard history are two repositories over the same database file, and this one
  // is opened after the history store.
  auto settings = storage::open_settings_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!settings) return std::unexpected(std::string(settings.error().message()));
  // The runtime manager, then the model manager, before the embedding
  // model's: the first that cannot be made ends start-up.
  auto runtime_manager = ai::new_local_ai_runtime_manager(data_dir, platform.clock, local_ai.runtime, local_ai.https);
  if (!runtime_manager) return std::unexpected(std::string(runtime_manager.error().description()));
  auto model_manager =
      ai::new_local_ai_model_manager(data_dir, platform.clock, local_ai.model_manifest_json, local_ai.https);
  if (!model_manager) return std::unexpected(std::string(model_manager.error().description()));
  auto embedding_models = search::new_embedding_model_manager(data_dir, platform.clock);
  if (!embedding_models) return std::unexpected(std::string(embedding_models.error().description()));
  // The last step that can end the open with an error; what follows only wraps, fills and
  // registers.
  auto translations = ai::new_translation_manager(data_dir, platform.processes, platform.clock);
  if (!translations) return std::unexpected(std::string(ai::translation_error_diagnostic(translations.error())));

  // The nine shared services in their order of registration; the paste
  // target, which only the paste commands look up, comes after them.
  AppServices services;
  // Registration starts only now, when every error return is behind us, so a failed open registers
  // nothing in a registry the host passed in.
  services.registry = std::move(registry);
  // The repository is moved to the heap here and shared from then on by the registry and the
  // returned struct; the local it came from must not be used afterwards.
  services.repository = std::make_shared<storage::ClipboardRepository>(std::move(*repository));
  services.registry->manage(services.repository);
  services.settings = std::make_shared<storage::SettingsRepository>(std::move(*settings));
  services.registry->manage(services.settings);
  services.local_ai = std::make_shared<ai::LocalAiManager>(platform.clock);
  services.registry->manage(services.local_ai);
  services.runtime_manager = std::move(*runtime_manager);
  services.registry->manage(services.runtime_manager);
  services.model_manager = std::move(*model_manager);
  services.registry->manage(services.model_manager);
  services.embedding_models = std::make_shared<search::EmbeddingModelManager>(std::move(*embedding_models));
  services.registry->manage(services.embedding_models);
  services.translations = std::move(*translations);
  services.registry->manage(services.translations);
  services.text_expansion_cache = std::make_shared<snippets::TextExpansionCache>();
  // The cache is filled from the store before it is registered. A failed load is not an error of
  // the open: clearing drops whatever was read up to then, so that no partial set of expansions is
  // used.
  if (!snippets::load_text_expansion_cache(*services.text_expansion_cache, *services.repository)) {
    snippets::clear_text_expansion_cache(*services.text_expansion_cache);
  }
  services.registry->manage(services.text_expansion_cache);
  services.text_expansion_manager = std::make_shared<snippets::TextExpansionManager>();
  services.registry->manage(services.text_expansion_manager);
  // Built from four of the platform's facilities, desktop, processes, input and clock, so that one
  // platform value drives the paste target and the services above.
  services.paste_target =
      std::make_shared<clipboard::PasteTarget>(platform.desktop, platform.processes, platform.input, platform.clock);
  services.registry->manage(services.paste_target);
  return services;
}

std::optional<std::string> read_only_start_line(const std::filesystem::path& data_dir) {
  std::error_code error;
  // A folder that does not exist yet gives no line, because the start may still create it. The
  // error_code form keeps a failed lookup from throwing; it counts as no folder.
  if (!std::filesystem::is_directory(data_dir, error)) return std::nullopt;
  const auto refusal = storage::write_refusal(data_dir / kDatabaseFileName);
  if (!refusal) return std::nullopt;
  const std::string folder = data_dir.string();
  // Each refusal has its own cause in the text but the same consequence: the history can be read,
  // and new copies are not saved.
  switch (*refusal) {
    case storage::WriteRefusal::DiskFull:
      return "marlovent: the disk is full (" + folder + "): the history opens for reading, and copies are not saved";
    case storage::WriteRefusal::ReadOnlyFileSystem:
      return "marlovent: the data folder is on a read-only file system (" + folder +
             "): the history opens for reading, and copies are not saved";
    case storage::WriteRefusal::NoPermission:
      return "marlovent: the data folder may not be written (" + folder +
             "): the history opens for reading, and copies are not saved";
  }
  // Reached only by a value outside the three cases, which then prints nothing.
  return std::nullopt;
}

std::string data_folder_error_text(const std::error_code& error, const std::filesystem::path& data_dir) {
  // Only a full disk is named together with the folder; any other error gets the general text
  // below, without its code or the path.
  if (storage::is_disk_full(error)) return "the disk is full: no room to make the data folder " + data_dir.string();
  return "file system error";
}

}  // namespace marlovent::shell
