#pragma once

#include <string_view>

// The nine shared services, as the command layer names them in its refusal
// texts and in the command fixture. Forward declarations keep the command
// layer from depending on every subsystem's headers.
namespace marlovent::storage {
class ClipboardRepository;
class SettingsRepository;
}  // namespace marlovent::storage
namespace marlovent::search {
class EmbeddingModelManager;
}
namespace marlovent::snippets {
class TextExpansionCache;
class TextExpansionManager;
}  // namespace marlovent::snippets
namespace marlovent::ai {
class LocalAiManager;
class LocalAiRuntimeManager;
class LocalAiModelManager;
class TranslationManager;
}  // namespace marlovent::ai

namespace marlovent::commands {

template <class T>
struct ServiceName;

#define MARLOVENT_SERVICE_NAME(type, text)             \
  template <>                                          \
  struct ServiceName<type> {                           \
    static constexpr std::string_view value = text;    \
  }

MARLOVENT_SERVICE_NAME(storage::ClipboardRepository, "ClipboardRepository");
MARLOVENT_SERVICE_NAME(storage::SettingsRepository, "SettingsRepository");
MARLOVENT_SERVICE_NAME(search::EmbeddingModelManager, "EmbeddingModelManager");
MARLOVENT_SERVICE_NAME(snippets::TextExpansionCache, "TextExpansionCache");
MARLOVENT_SERVICE_NAME(snippets::TextExpansionManager, "TextExpansionManager");
MARLOVENT_SERVICE_NAME(ai::LocalAiManager, "LocalAiManager");
MARLOVENT_SERVICE_NAME(ai::LocalAiRuntimeManager, "LocalAiRuntimeManager");
MARLOVENT_SERVICE_NAME(ai::LocalAiModelManager, "LocalAiModelManager");
MARLOVENT_SERVICE_NAME(ai::TranslationManager, "TranslationManager");

#undef MARLOVENT_SERVICE_NAME

}  // namespace marlovent::commands
