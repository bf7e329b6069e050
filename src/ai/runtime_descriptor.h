#pragma once

// The pinned inference runtime: one release archive per platform, described
// by the values its download, check and installation need.

#include <cstdint>
#include <string>
#include <string_view>

namespace marlovent::ai {

inline constexpr std::string_view LLAMA_RUNTIME_DISPLAY_NAME = "llama.cpp CPU runtime";
inline constexpr std::string_view LLAMA_RUNTIME_VERSION = "ggml-org/llama.cpp@b9631";
inline constexpr std::string_view LOCAL_AI_RUNTIMES_FOLDER = "local-ai-runtimes";

// The Windows x64 CPU build.
inline constexpr std::string_view LLAMA_RUNTIME_INSTALL_DIR_NAME = "llama-cpp-b9631-win-cpu-x64";
inline constexpr std::uint64_t LLAMA_RUNTIME_ARCHIVE_SIZE = 16898178;

// How the release packs the runtime: the Windows build as a zip with its
// files at the top, the Linux build as a gzip tar under one top folder with
// its shared libraries behind version links.
enum class LlamaRuntimeArchiveFormat { Zip, TarGz };

struct LlamaRuntimeDescriptor {
  std::string runtime_id;
  std::string install_dir_name;
  std::string archive_url;
  std::string archive_name;
  std::uint64_t archive_size = 0;
  // 64 lower-case hexadecimal digits; all zeros until configured, which
  // makes every installation fail its check.
  std::string archive_sha256;
  // The runner the features start, at the top of the install folder.
  std::string executable_name;
  // Whether the executable is given mode 0755 (every other file gets 0644).
  bool executable_mode = true;
  LlamaRuntimeArchiveFormat format = LlamaRuntimeArchiveFormat::Zip;
};

// The Windows build as the release names it.
LlamaRuntimeDescriptor windows_llama_runtime();
// The Linux x64 build, which this program installs.
LlamaRuntimeDescriptor linux_llama_runtime();
// The build for the platform the program runs on.
LlamaRuntimeDescriptor default_llama_runtime();

}  // namespace marlovent::ai
