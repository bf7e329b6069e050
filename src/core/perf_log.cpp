#include "core/perf_log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/utf8.h"

namespace marlovent::core {
namespace {

void append_sanitised_key(std::string& out, std::string_view key) {
  std::size_t pos = 0;
  while (pos < key.size()) {
    const char32_t cp = next_code_point(key, pos);
    const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                      (cp >= '0' && cp <= '9') || cp == '_' || cp == '-';
    out.push_back(keep ? static_cast<char>(cp) : '_');
  }
}

void append_sanitised_value(std::string& out, std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const char32_t cp = next_code_point(value, pos);
    const bool keep = cp >= 0x21 && cp <= 0x7E && cp != '"' && cp != '\'';
    out.push_back(keep ? static_cast<char>(cp) : '_');
  }
}

Mono monotonic_now() {
  using namespace std::chrono;
  return Mono{duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()};
}

}  // namespace

bool perf_env_flag(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  for (const char* accepted : {"1", "true", "TRUE", "yes", "YES"}) {
    if (std::strcmp(value, accepted) == 0) return true;
  }
  return false;
}

bool perf_enabled() {
  // A function-local static gives the one-time guard: one thread reads the
  // environment while any other waits, then reads are lock-free.
  static const bool enabled = perf_env_flag("MARLOVENT_PERF");
  return enabled;
}

bool perf_explain_enabled() {
  static const bool enabled = perf_env_flag("MARLOVENT_PERF_EXPLAIN");
  return enabled;
}

std::string format_perf_line(std::string_view operation, double elapsed_ms, const PerfFields& fields) {
  std::string line;
  line.reserve(64 + fields.size() * 24);
  line += "operation=";
  line += operation;
  line += " elapsed_ms=";
  // Round half away from zero to hundredths, as a person reading a
  // duration expects (12.345 → 12.35), rather than binary round-to-even.
  const double rounded = std::round(elapsed_ms * 100.0) / 100.0;
  line += fmt::format("{:.2f}", rounded == 0.0 ? 0.0 : rounded);
  for (const auto& [key, value] : fields) {
    line.push_back(' ');
    append_sanitised_key(line, key);
    line.push_back('=');
    append_sanitised_value(line, value);
  }
  return line;
}

void log_perf_event(std::string_view operation, double elapsed_ms, PerfFields fields) {
  if (!perf_enabled()) return;
  const std::string line = format_perf_line(operation, elapsed_ms, fields);
  // One formatted write under the stream's lock, so lines of different
  // threads never interleave; a failed write is simply lost.
  std::fprintf(stderr, "[marlovent:perf] %s\n", line.c_str());
}

PerfSpan start_perf_span(std::string_view operation) { return PerfSpan{operation, monotonic_now()}; }

void finish_perf_span(const PerfSpan& span, PerfFields fields) {
  if (!perf_enabled()) return;
  log_perf_event(span.operation, elapsed_ms(span.start, monotonic_now()), std::move(fields));
}

}  // namespace marlovent::core
