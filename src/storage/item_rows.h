#pragma once

// Rows that a folder above the store keeps for each history item (keyed by
// item_id: local AI analysis, semantic embeddings) must go with their items,
// yet the history deletions sit below those folders and must not name their
// tables. So each owner hands the store's connection its clean-up once,
// right after the store opens, and a deletion only announces which rows are
// gone; the owners' statements then run inside the deletion's transaction.
//
// The hand-over lives in the connection's own temporary schema (an INSTEAD
// OF trigger per owner and scope on a view that stores nothing), so it ends
// with the connection and no other connection to the file sees it.

#include <string_view>

#include "storage/clipboard_repository.h"

namespace marlovent::storage {

struct ItemRowsCleanup {
  // Names the owner's steps: lower-case letters and '_' only.
  std::string_view name;
  // Deletes the owner's rows whose item_id no clipboard_items row has.
  std::string_view orphans;
  // Deletes all of the owner's rows: every history item is gone.
  std::string_view all;
};

// Adds one owner's clean-up; adding the same name again keeps the first.
// The caller holds the store's mutex.
RepositoryResult<void> add_item_rows_cleanup(Connection& connection, const ItemRowsCleanup& cleanup);

enum class ItemRowsGone { Orphans, All };

// Runs every clean-up added to this connection for `gone`, in no set order
// (each touches its own table); none added is no work. The first failing
// statement fails the call. Run it inside the deletion's transaction.
RepositoryResult<void> run_item_rows_cleanups(Connection& connection, ItemRowsGone gone);

}  // namespace marlovent::storage
