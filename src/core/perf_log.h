#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace marlovent::core {

using PerfFields = std::vector<std::pair<std::string, std::string>>;

// Whether the named environment variable holds exactly "1", "true", "TRUE",
// "yes" or "YES".
bool perf_env_flag(const char* name);
// Read once per process; later changes of the environment have no effect.
bool perf_enabled();
bool perf_explain_enabled();

// The line written for one event, without the "[marlovent:perf] " prefix and
// the line feed. Exposed so the format can be checked without a process.
std::string format_perf_line(std::string_view operation, double elapsed_ms, const PerfFields& fields);

// One line on standard error when the log is on; nothing at all otherwise.
void log_perf_event(std::string_view operation, double elapsed_ms, PerfFields fields = {});

struct PerfSpan {
  std::string_view operation;
  Mono start;
};

PerfSpan start_perf_span(std::string_view operation);
void finish_perf_span(const PerfSpan& span, PerfFields fields = {});

}  // namespace marlovent::core
