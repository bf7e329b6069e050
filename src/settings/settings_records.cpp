/*
 * Turns the settings records into JSON through the core encoder, so callers need only these
 * ordinary overloads.
 */
#include "settings/settings_records.h"

namespace marlovent::settings {

core::Json to_json_value(const AppSettings& s) { return core::encode_record(s); }

core::Json to_json_value(const InputRescueSettings& s) { return core::encode_record(s); }

core::Json to_json_value(const ImageSearchSettings& s) { return core::encode_record(s); }

core::Json to_json_value(const WindowSizeSetting& size) { return core::encode_record(size); }

core::Json to_json_value(const WindowPositionSetting& position) { return core::encode_record(position); }

// A single value and not a record, so it goes through encode_value.
core::Json to_json_value(DisplayLanguage language) { return core::encode_value(language); }

}  // namespace marlovent::settings
