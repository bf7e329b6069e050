/*
 * Builds the records that tell the runtime installer what to fetch, how to check it and how to
 * unpack it. One helper fills in the record for both platforms, and the default is the Linux one.
 * Host, size and digest are macros a build may define beforehand; the size and digest macros
 * affect the Linux record only.
 */
#include "ai/runtime_descriptor.h"

#include <fmt/format.h>

#ifndef MARLOVENT_LLAMA_RUNTIME_HOST
#define MARLOVENT_LLAMA_RUNTIME_HOST "github.com"
#endif
#ifndef MARLOVENT_LLAMA_RUNTIME_SHA256
#define MARLOVENT_LLAMA_RUNTIME_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif
#ifndef MARLOVENT_LLAMA_RUNTIME_SIZE
// The installer uses this both as the download limit and as the exact length required, and it
// refuses an archive when the value is 0.
#define MARLOVENT_LLAMA_RUNTIME_SIZE 0ULL
#endif

namespace marlovent::ai {
namespace {

constexpr std::string_view kZeros = "0000000000000000000000000000000000000000000000000000000000000000";

LlamaRuntimeDescriptor descriptor(std::string_view id, std::string_view folder, std::string_view archive,
                                  std::uint64_t size, std::string_view sha256, std::string_view executable,
                                  bool executable_mode, LlamaRuntimeArchiveFormat format) {
  LlamaRuntimeDescriptor d;
  d.runtime_id = id;
  d.install_dir_name = folder;
  // The host macro is a bare host name, as the scheme and path are added here. The release tag
  // b9631 also appears in the archive names, the install folder names and LLAMA_RUNTIME_VERSION,
  // so all of them must change together.
  d.archive_url =
      fmt::format("https://{}/ggml-org/llama.cpp/releases/download/b9631/{}", MARLOVENT_LLAMA_RUNTIME_HOST, archive);
  d.archive_name = archive;
  d.archive_size = size;
  d.archive_sha256 = sha256;
  d.executable_name = executable;
  d.executable_mode = executable_mode;
  d.format = format;
  return d;
}

}  // namespace

LlamaRuntimeDescriptor windows_llama_runtime() {
  return descriptor("llama-cpp-win-cpu-x64", LLAMA_RUNTIME_INSTALL_DIR_NAME, "llama-b9631-bin-win-cpu-x64.zip",
                    LLAMA_RUNTIME_ARCHIVE_SIZE, kZeros, "llama-completion.exe", false, LlamaRuntimeArchiveFormat::Zip);
}

LlamaRuntimeDescriptor linux_llama_runtime() {
  return descriptor("llama-cpp-linux-cpu-x64", "llama-cpp-b9631-linux-cpu-x64", "llama-b9631-bin-ubuntu-x64.tar.gz",
                    MARLOVENT_LLAMA_RUNTIME_SIZE, MARLOVENT_LLAMA_RUNTIME_SHA256, "llama-completion", true,
                    LlamaRuntimeArchiveFormat::TarGz);
}

LlamaRuntimeDescriptor default_llama_runtime() { return linux_llama_runtime(); }

}  // namespace marlovent::ai
