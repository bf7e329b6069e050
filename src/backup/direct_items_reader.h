#pragma once

// items.json read straight into the item records, without a JSON tree: a
// tree node per value made the parse of 100,000 texts a sixth of an
// import's time.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "backup/backup_records.h"

namespace marlovent::backup {

// The items of a list in the form the export writes: only the keys of the
// item and file records, each at most once, strings, integers without
// fraction or exponent, true, false and null. Anything else, a fault or a
// form this reader leaves to the tree parse (an unknown key, a leading byte
// order mark, a number out of range, an escaped surrogate), gives none; the
// tree parse then decides, so that every verdict and message stays its own.
// What it does read it reads as the tree parse would, value for value.
std::optional<std::vector<HistoryBackupItem>> read_items_directly(std::string_view text, std::size_t reserve = 0);
// One element of such a list, the object alone (white space around it
// allowed), by the same rules.
std::optional<HistoryBackupItem> read_item_directly(std::string_view text);

}  // namespace marlovent::backup
