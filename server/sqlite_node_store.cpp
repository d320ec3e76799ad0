/*
 * Keeps each account's node tree in the SQLite tables nodes, versions and machine_versions. Every
 * read joins a node to its current version and to the version the asking machine holds, and
 * readRow turns one such row into a NodeRecord. Every method except commitUpload and recordHeld
 * takes the metadata lock, either directly or through changeNode, before calling the private
 * helpers, which assume the lock is held. Changes to one node go through changeNode, which loads
 * the node and runs a callback in one transaction. Upload records and held versions run inside
 * commits_ instead.
 */
#include "server/sqlite_node_store.h"

#include <algorithm>
#include <functional>

#include "server/depth_first_order.h"

namespace vxa {

namespace {

// A node's columns in the order readRow() takes them, and the rows they
// come from; ?1 is the asking machine.
const std::string kNodeColumns = kNodeColumnList;
// The LEFT JOINs keep a node whose current version or machine holding has no row, such as a
// folder, for which createFolder writes no version row; those columns then come back NULL.
const std::string kNodeJoins =
    " LEFT JOIN versions v ON v.fid = n.fid AND v.version = n.current_version "
    "LEFT JOIN machine_versions mv ON mv.fid = n.fid AND mv.machine_id = ?1 ";

// ?2 is the account.
const std::string kNodeSelect = "SELECT " + kNodeColumns + " FROM nodes n" + kNodeJoins + "WHERE n.account_id = ?2 ";

// Everything below ?3 in account ?2, depth first: the recursive query's
// queue hands out its deepest row first and, among rows of one depth (which
// are always siblings), the first by name. So every node comes after its
// parent, and siblings (with their subtrees) in name order. The rows are
// taken in the order the queue hands them out, so every column is read
// inside the recursive query itself.
const std::string kDescendantsSelect =
    "WITH RECURSIVE sub(fid, parent_fid, name, node_type, description, created, current_version, "
    "size, machine_id, lock_machine, lock_date, held, sha256, depth) AS ("
    "SELECT " + kNodeColumns + ", 1 FROM nodes n" + kNodeJoins +
    "WHERE n.account_id = ?2 AND n.parent_fid = ?3 "
    "UNION ALL "
    "SELECT " + kNodeColumns + ", sub.depth + 1 FROM sub JOIN nodes n "
    "ON n.account_id = ?2 AND n.parent_fid = sub.fid" + kNodeJoins +
    "ORDER BY 14 DESC, 3) "
    "SELECT fid, parent_fid, name, node_type, description, created, current_version, size, "
    "machine_id, lock_machine, lock_date, held, sha256 FROM sub";

// Every node of account ?2, grouped by parent and by name within it, as the
// unique index of (account, parent, name) holds them.
const std::string kAccountNodesSelect = kNodeSelect + "ORDER BY n.parent_fid, n.name";

}  // namespace

// Columns are read by position, so this order must match kNodeColumnList and the final SELECT of
// kDescendantsSelect. The fid casts hold because createFolder and recordUpload refuse any fid
// above INT32_MAX.
void SqliteNodeStore::readRow(SqliteStatement& st, int64_t now, NodeRecord& out) const {
  out.fid = static_cast<int32_t>(st.integer(0));
  out.parentFid = static_cast<int32_t>(st.integer(1));
  out.name = st.text(2);
  out.nodeType = static_cast<int>(st.integer(3));
  out.description = st.text(4);
  out.created = st.integer(5);
  out.version = static_cast<int32_t>(st.integer(6));
  out.size = st.integer(7);
  out.publisher = st.text(8);
  out.lockMachine = st.isNull(9) ? std::string() : st.text(9);
  out.lockDate = st.integer(10);
  out.heldVersion = static_cast<int32_t>(st.integer(11));
  out.contentHash = st.isNull(12) ? std::string() : st.text(12);
  // Whether a lock exists comes from the NULL test on column 9, since lockMachine alone cannot
  // tell a missing lock from one stored under an empty machine id.
  completeRecord(out, !st.isNull(9), now);
}

// Assumes the caller holds the metadata lock. Returns false both for a missing node and for a
// failed query.
bool SqliteNodeStore::load(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                     NodeRecord& out) {
  // The bare ? after ?1 and ?2 takes index 3, one past the highest numbered parameter, so
  // bindAll's third value, the fid, fills it.
  auto st = meta_.db().prepare(kNodeSelect + "AND n.fid = ?");
  st.bindAll(machine, account, int64_t{fid});
  if (!st.next()) return false;
  readRow(st, now, out);
  return true;
}

// Clears out first. If a step fails, it returns false and out keeps the rows read before the
// failure.
bool SqliteNodeStore::readRows(SqliteStatement& st, int64_t now, std::vector<NodeRecord>& out) const {
  out.clear();
  while (st.next()) {
    out.emplace_back();
    readRow(st, now, out.back());
  }
  return !st.failed();
}

bool SqliteNodeStore::get(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                    NodeRecord& out, std::string& err) {
  auto guard = meta_.lock();
  if (!load(account, fid, machine, now, out)) {
    err = noNode(fid);
    return false;
  }
  return true;
}

bool SqliteNodeStore::checkTargetFolder(int64_t account, int32_t parent, int64_t now, std::string& err,
                                        NodeRecord* loaded) {
  // Parent 0 passes without any query and leaves loaded untouched. Any other parent must exist in
  // this account and have a folder type.
  if (parent == 0) return true;
  NodeRecord own;
  NodeRecord& folder = loaded ? *loaded : own;
  if (!load(account, parent, "", now, folder)) {
    err = "No folder with FID " + std::to_string(parent);
    return false;
  }
  if (!isFolderType(folder.nodeType)) {
    err = "FID " + std::to_string(parent) + " is not a folder";
    return false;
  }
  return true;
}

bool SqliteNodeStore::children(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                         std::vector<NodeRecord>& out, std::string& err) {
  auto guard = meta_.lock();
  // A fid of 0 lists the account's root entries, because checkTargetFolder accepts 0 and the query
  // then matches parent_fid 0.
  if (!checkTargetFolder(account, fid, now, err)) return false;
  auto st = meta_.db().prepare(
      kNodeSelect + "AND n.parent_fid = ? ORDER BY n.name");
  st.bindAll(machine, account, int64_t{fid});
  if (!readRows(st, now, out)) {
    err = "Cannot read the folder";
    return false;
  }
  return true;
}

bool SqliteNodeStore::descendants(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                            std::vector<NodeRecord>& out, std::string& err) {
  auto guard = meta_.lock();
  NodeRecord folder;  // stays empty for the account's root (fid 0)
  if (!checkTargetFolder(account, fid, now, err, &folder)) return false;
  // Beneath a top folder lies most of an account: one pass over the
  // account's nodes in the order of their index, put in tree order here,
  // costs a fraction of the recursive query, which looks up every folder's
  // children and keeps a sorted queue.
  const bool topFolder = folder.parentFid == 0;
  // Folders directly under the account's root take the single pass; deeper folders use the
  // recursive query.
  auto st = meta_.db().prepare(topFolder ? kAccountNodesSelect : kDescendantsSelect);
  // The account-wide query uses only ?1 and ?2, so the fid is bound only for the recursive query,
  // where it fills ?3.
  if (topFolder)
    st.bindAll(machine, account);
  else
    st.bindAll(machine, account, int64_t{fid});
  if (!readRows(st, now, out)) {
    err = "Cannot read the folder tree";
    return false;
  }
  // These rows cover the whole account, ordered by parent and name; DepthFirstBelow is given fid
  // to put them into tree order beneath it.
  if (topFolder) out = DepthFirstBelow(std::move(out), fid);
  return true;
}

// Sets no error text: false covers both a missing child and a failed lookup. The fid found is read
// again through load, so the record is filled the same way as every other.
bool SqliteNodeStore::findChild(int64_t account, int32_t parent, const std::string& name,
                          NodeRecord& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare(
      "SELECT fid FROM nodes WHERE account_id = ? AND parent_fid = ? AND name = ?");
  st.bindAll(account, int64_t{parent}, name);
  if (!st.next()) return false;
  return load(account, static_cast<int32_t>(st.integer(0)), "", 0, out);
}

// Picks the lowest fid among the account's root entries of node type 3. A result of 0 means none
// was found or the query failed.
int32_t SqliteNodeStore::topFolder(int64_t account) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare(
      "SELECT fid FROM nodes WHERE account_id = ? AND parent_fid = 0 AND node_type = 3 "
      "ORDER BY fid LIMIT 1");
  st.bind(account);
  return st.next() ? static_cast<int32_t>(st.integer(0)) : 0;
}

// Asking for a folder that already exists returns its fid and true without touching its
// description or type, so repeating a call gives the same fid. A non-folder with that name is an
// error.
bool SqliteNodeStore::createFolder(int64_t account, int32_t parent, const std::string& name,
                             const std::string& description, int nodeType, int64_t now,
                             int32_t& fid, std::string& err) {
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  // The name lookup and the insert share one transaction, so the name check cannot go stale before
  // the insert.
  SqliteTransaction tx(db);
  if (!tx.begun()) {
    err = "Database busy";
    return false;
  }
  if (!checkTargetFolder(account, parent, now, err)) return false;
  {
    auto existing = db.prepare(
        "SELECT fid, node_type FROM nodes WHERE account_id = ? AND parent_fid = ? AND name = ?");
    existing.bindAll(account, int64_t{parent}, name);
    if (existing.next()) {
      if (!isFolderType(static_cast<int>(existing.integer(1)))) {
        err = nameTaken(name);
        return false;
      }
      fid = static_cast<int32_t>(existing.integer(0));
      return true;
    }
  }
  auto insert = db.prepare(
      "INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  insert.bindAll(account, int64_t{parent}, name, int64_t{nodeType}, description, now);
  // A rowid above INT32_MAX would not fit in fid, so it is reported as a failure and commit is
  // never reached.
  if (!insert.run() || db.lastInsertId() > INT32_MAX) {
    err = "Cannot create the folder: " + db.lastError();
    return false;
  }
  fid = static_cast<int32_t>(db.lastInsertId());
  if (!tx.commit()) {
    err = "Cannot create the folder: " + db.lastError();
    return false;
  }
  return true;
}

// The metadata lock and the transaction span the load, the change and the commit, so change sees
// exactly the node it writes to. When change returns false it has set err itself, and commit is
// skipped.
bool SqliteNodeStore::changeNode(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                           std::string& err,
                           const std::function<bool(const NodeRecord&, SqliteDb&)>& change) {
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  SqliteTransaction tx(db);
  NodeRecord node;
  // A transaction that cannot begin is also reported as a missing node.
  if (!tx.begun() || !load(account, fid, machine, now, node)) {
    err = noNode(fid);
    return false;
  }
  if (!change(node, db)) return false;
  if (!tx.commit()) {
    err = "Cannot store the change: " + db.lastError();
    return false;
  }
  return true;
}

// found is copied to blobs only after changeNode succeeds, so the caller never learns of blobs
// whose rows remain because the removal did not commit.
bool SqliteNodeStore::remove(int64_t account, int32_t fid, bool folder, const std::string& machine,
                       int64_t now, std::vector<std::string>& blobs, std::string& err) {
  std::vector<std::string> found;
  bool removed = changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, SqliteDb& db) {
    return removeSubtree(node, account, folder, machine, now, db, found, err);
  });
  if (removed) blobs.insert(blobs.end(), found.begin(), found.end());
  return removed;
}

// Runs inside changeNode's transaction. The recursive sub walks down from fid (?1) through its
// children in account ?2, so the lock check, the blob list and the delete all cover the same
// subtree.
bool SqliteNodeStore::removeSubtree(const NodeRecord& node, int64_t account, bool folder,
                              const std::string& machine, int64_t now, SqliteDb& db,
                              std::vector<std::string>& found, std::string& err) {
  const int32_t fid = node.fid;
  if (!mayRemove(node, folder, err)) return false;
  const std::string subtree =
      "WITH RECURSIVE sub(fid) AS (SELECT ?1 UNION ALL SELECT n.fid FROM nodes n "
      "JOIN sub ON n.parent_fid = sub.fid WHERE n.account_id = ?2) ";
  {
    auto locked = db.prepare((subtree +
                              "SELECT COUNT(*) FROM nodes WHERE fid IN (SELECT fid FROM sub) "
                              "AND lock_machine IS NOT NULL AND lock_machine <> ?3 "
                              "AND lock_date + ?4 > ?5")
                                 .c_str());
    // A lock blocks removal only when another machine holds it and lock_date plus lockSeconds is
    // still after now. With lockSeconds 3600 and lock_date 1000, now 4500 blocks but now 4600 does
    // not. A failed count query also blocks.
    locked.bindAll(int64_t{fid}, account, machine, lockSeconds(), now);
    if (!locked.next() || locked.integer(0) > 0) {
      err = kLockedText;
      return false;
    }
  }
  {
    // Blob names are gathered before the delete, because once the nodes are gone the subtree query
    // no longer reaches their children.
    auto list = db.prepare(
        (subtree + "SELECT blob FROM versions WHERE fid IN (SELECT fid FROM sub)").c_str());
    list.bindAll(int64_t{fid}, account);
    while (list.next()) found.push_back(list.text(0));
  }
  auto del = db.prepare((subtree + "DELETE FROM nodes WHERE fid IN (SELECT fid FROM sub)").c_str());
  del.bindAll(int64_t{fid}, account);
  if (!del.run()) {
    err = "Cannot delete: " + db.lastError();
    return false;
  }
  return true;
}

// mayMove decides whether this machine may move the node. A move to the current parent then
// succeeds without further checks.
bool SqliteNodeStore::move(int64_t account, int32_t fid, int32_t newParent, const std::string& machine,
                     int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, SqliteDb& db) {
    if (!mayMove(node, machine, err)) return false;
    if (node.parentFid == newParent) return true;
    if (!checkTargetFolder(account, newParent, now, err)) return false;
    // The new parent must not lie inside the moved node.
    for (int32_t up = newParent; up != 0;) {
      // The loop walks from newParent up to the root. Moving folder 5 into 9, where 9 sits in 7
      // and 7 in 5, meets 5 on the way and is refused. A missing ancestor ends the walk without an
      // error.
      if (up == fid) {
        err = "A folder cannot be moved into itself or below itself";
        return false;
      }
      NodeRecord step;
      if (!load(account, up, "", now, step)) break;
      up = step.parentFid;
    }
    // The node keeps its name, so that name must not clash with an entry already in the new
    // parent.
    if (nameTakenIn(db, account, newParent, node.name, err)) return false;
    auto update = db.prepare("UPDATE nodes SET parent_fid = ? WHERE fid = ? AND account_id = ?");
    update.bindAll(int64_t{newParent}, int64_t{fid}, account);
    if (!update.run()) {
      err = "Cannot move: " + db.lastError();
      return false;
    }
    return true;
  });
}

bool SqliteNodeStore::setProperties(int64_t account, int32_t fid, const std::string* name,
                              const std::string* description, const std::string& machine,
                              int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, SqliteDb& db) {
    if (!mayChangeProperties(node, name, machine, err)) return false;
    // A null name or description leaves that property unchanged. Renaming to the current name
    // skips the clash check, which would otherwise find the node itself and refuse.
    if (name != nullptr && *name != node.name) {
      if (nameTakenIn(db, account, node.parentFid, *name, err)) return false;
      auto rename = db.prepare("UPDATE nodes SET name = ? WHERE fid = ?");
      if (!rename.bindAll(*name, int64_t{fid}).run()) {
        err = "Cannot rename: " + db.lastError();
        return false;
      }
    }
    if (description != nullptr) {
      auto update = db.prepare("UPDATE nodes SET description = ? WHERE fid = ?");
      if (!update.bindAll(*description, int64_t{fid}).run()) {
        err = "Cannot change the description: " + db.lastError();
        return false;
      }
    }
    return true;
  });
}

// mayLock decides whether this machine may lock or unlock. Locking stores machine and now and
// binds fid last; unlocking clears both columns and binds only fid.
bool SqliteNodeStore::lock(int64_t account, int32_t fid, bool lock, const std::string& machine,
                     int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, SqliteDb& db) {
    if (!mayLock(node, machine, err)) return false;
    auto st = lock ? db.prepare("UPDATE nodes SET lock_machine = ?, lock_date = ? WHERE fid = ?")
                   : db.prepare("UPDATE nodes SET lock_machine = NULL, lock_date = NULL "
                                "WHERE fid = ?");
    if (lock) st.bindAll(machine, now);
    if (!st.bind(int64_t{fid}).run()) {
      err = "Cannot change the lock: " + db.lastError();
      return false;
    }
    return true;
  });
}

// A failed query reads as no clash: it returns false and leaves err untouched.
bool SqliteNodeStore::nameTakenIn(SqliteDb& db, int64_t account, int32_t parent, const std::string& name,
                            std::string& err) {
  auto existing =
      db.prepare("SELECT 1 FROM nodes WHERE account_id = ? AND parent_fid = ? AND name = ?");
  existing.bindAll(account, int64_t{parent}, name);
  if (!existing.next()) return false;
  err = nameTaken(name);
  return true;
}

// The caller holds the metadata lock. A new version needs target.fid to exist; a new file needs a
// folder target and loads any same-named entry there as existing. In both cases mayPublishOver has
// the final say, with haveExisting false when nothing was found.
bool SqliteNodeStore::checkPublishLocked(const PublishTarget& target, int64_t now, NodeRecord& existing,
                                   bool& haveExisting, std::string& err) {
  haveExisting = false;
  if (target.newVersion) {
    if (!load(target.accountId, target.fid, target.machineId, now, existing)) {
      err = noNode(target.fid);
      return false;
    }
    haveExisting = true;
  } else {
    if (!checkTargetFolder(target.accountId, target.parentFid, now, err)) return false;
    auto st = meta_.db().prepare(
        "SELECT fid FROM nodes WHERE account_id = ? AND parent_fid = ? AND name = ?");
    st.bindAll(target.accountId, int64_t{target.parentFid}, target.name);
    if (st.next()) {
      haveExisting = load(target.accountId, static_cast<int32_t>(st.integer(0)), target.machineId,
                          now, existing);
    }
  }
  return mayPublishOver(target, existing, haveExisting, err);
}

// This is only the check at the upload's start; recordUpload repeats it inside the write
// transaction.
bool SqliteNodeStore::checkPublish(const PublishTarget& target, int64_t now, std::string& err) {
  auto guard = meta_.lock();
  NodeRecord existing;
  bool haveExisting = false;
  return checkPublishLocked(target, now, existing, haveExisting, err);
}

int64_t SqliteNodeStore::quotaAvailable(int64_t account) {
  auto guard = meta_.lock();
  return availableLocked(meta_.db(), account);
}

// Negative balances clamp to 0: a quota of 100 with 130 used gives -30, which is returned as 0. A
// missing account or a failed query also gives 0.
int64_t SqliteNodeStore::availableLocked(SqliteDb& db, int64_t account) {
  auto st = db.prepare("SELECT quota - used_bytes FROM accounts WHERE id = ?");
  st.bind(account);
  return st.next() ? std::max<int64_t>(0, st.integer(0)) : 0;
}

// blobUsed is true only when the group committed and this upload added a version row. An upload
// with the same content, or any failure, leaves blob unreferenced by this upload.
bool SqliteNodeStore::commitUpload(const PublishTarget& target, const std::string& blob, int64_t size,
                             const std::string& hash, int64_t now, int32_t& fid, bool& blobUsed,
                             std::string& err) {
  bool recorded = false;
  const bool committed = commits_.run(
      [&](SqliteDb& db, std::string& stepErr) {
        return recordUpload(db, target, blob, size, hash, now, fid, recorded, stepErr);
      },
      err);
  blobUsed = committed && recorded;
  return committed;
}

bool SqliteNodeStore::recordUpload(SqliteDb& db, const PublishTarget& target, const std::string& blob,
                             int64_t size, const std::string& hash, int64_t now, int32_t& fid,
                             bool& recorded, std::string& err) {
  // recorded stays false until both version rows are inserted, so a same-content upload or an
  // early failure reports the blob as unused.
  recorded = false;
  // Checked again inside the write transaction: uploads running side by side
  // each passed the check at their start.
  const int64_t available = availableLocked(db, target.accountId);
  // An upload of exactly the available size passes; with 500 available, 600 bytes fails.
  if (size > available) {
    err = quotaExceeded(size, available);
    return false;
  }
  NodeRecord existing;
  bool haveExisting = false;
  if (!checkPublishLocked(target, now, existing, haveExisting, err)) return false;
  int32_t version = 1;
  bool sameContent = false;
  if (!mayStoreUpload(target, existing, haveExisting, hash, sameContent, err)) return false;
  // Same content adds no version: only this machine's held version is set to the current one, and
  // the blob stays unused.
  if (sameContent) {
    fid = existing.fid;
    auto held = db.prepare(
        "INSERT OR REPLACE INTO machine_versions(fid, machine_id, version) VALUES(?, ?, ?)");
    held.bindAll(int64_t{fid}, target.machineId, int64_t{existing.version});
    if (!held.run()) {
      err = "Cannot store the version: " + db.lastError();
      return false;
    }
    return true;
  }
  if (haveExisting) {
    fid = existing.fid;
    // The new version is the current one plus 1, so current 3 gives version 4. An empty
    // description keeps the old one, and a failed description update does not fail the upload.
    version = existing.version + 1;
    auto update = db.prepare("UPDATE nodes SET current_version = ? WHERE fid = ?");
    if (!update.bindAll(int64_t{version}, int64_t{fid}).run()) {
      err = "Cannot store the version: " + db.lastError();
      return false;
    }
    if (!target.description.empty()) {
      auto describe = db.prepare("UPDATE nodes SET description = ? WHERE fid = ?");
      describe.bindAll(target.description, int64_t{fid}).run();
    }
  } else {
    auto insert = db.prepare(
        "INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created, "
        "current_version) VALUES(?, ?, ?, 1, ?, ?, 1)");
    insert.bindAll(target.accountId, int64_t{target.parentFid}, target.name, target.description,
                   now);
    // As in createFolder, a rowid beyond INT32_MAX is refused because fid would not fit.
    if (!insert.run() || db.lastInsertId() > INT32_MAX) {
      err = "Cannot create the file: " + db.lastError();
      return false;
    }
    fid = static_cast<int32_t>(db.lastInsertId());
  }
  auto addVersion = db.prepare(
      "INSERT INTO versions(fid, version, size, blob, machine_id, created, sha256) "
      "VALUES(?, ?, ?, ?, ?, ?, ?)");
  addVersion.bindAll(int64_t{fid}, int64_t{version}, size, blob, target.machineId, now, hash);
  auto held = db.prepare(
      "INSERT OR REPLACE INTO machine_versions(fid, machine_id, version) VALUES(?, ?, ?)");
  held.bindAll(int64_t{fid}, target.machineId, int64_t{version});
  // The && stops at a failed version insert, so the held row is written only after the version row
  // exists.
  if (!addVersion.run() || !held.run()) {
    err = "Cannot store the version: " + db.lastError();
    return false;
  }
  recorded = true;
  return true;
}

// Reads the rows lacking a hash under the lock, then releases the lock while hashOf runs. It
// retakes the lock for each single update, so other operations can run between blobs. Blobs that
// hashOf cannot hash stay NULL for a later call, and a failed update is ignored.
void SqliteNodeStore::fillMissingHashes(
    const std::function<std::optional<std::string>(const std::string& blob)>& hashOf) {
  std::vector<std::pair<int64_t, std::string>> missing;  // rowid, blob
  {
    auto guard = meta_.lock();
    auto st = meta_.db().prepare("SELECT rowid, blob FROM versions WHERE sha256 IS NULL");
    while (st.next()) missing.emplace_back(st.integer(0), st.text(1));
  }
  for (const auto& [row, blob] : missing) {
    const auto hash = hashOf(blob);
    if (!hash) continue;
    auto guard = meta_.lock();
    auto st = meta_.db().prepare("UPDATE versions SET sha256 = ? WHERE rowid = ?");
    st.bindAll(*hash, row).run();
  }
}

bool SqliteNodeStore::resolveVersion(int64_t account, int32_t fid, int32_t version, std::string& blob,
                               int64_t& size, int32_t& resolved, std::string& err) {
  auto guard = meta_.lock();
  NodeRecord node;
  if (!load(account, fid, "", 0, node)) {
    err = noNode(fid);
    return false;
  }
  if (node.nodeType != kNodeFile) {
    err = "FID " + std::to_string(fid) + " is not a file";
    return false;
  }
  // Version 0 stands for the current version. With current version 4, asking for 0 resolves to 4,
  // while asking for 2 reads version 2 if that row exists.
  resolved = version == 0 ? node.version : version;
  auto st = meta_.db().prepare("SELECT blob, size FROM versions WHERE fid = ? AND version = ?");
  st.bindAll(int64_t{fid}, int64_t{resolved});
  if (!st.next()) {
    err = "FID " + std::to_string(fid) + " has no version " + std::to_string(resolved);
    return false;
  }
  blob = st.text(0);
  size = st.integer(1);
  return true;
}

void SqliteNodeStore::recordHeld(int32_t fid, const std::string& machine, int32_t version) {
  std::string err;
  commits_.run(
      [&](SqliteDb& db, std::string& stepErr) {
        // The INSERT ... SELECT writes nothing once the node is gone, so a download that finishes
        // after its file was removed adds no held row. err is not passed on to the caller.
        auto st = db.prepare(
            "INSERT OR REPLACE INTO machine_versions(fid, machine_id, version) "
            "SELECT fid, ?, ? FROM nodes WHERE fid = ?");
        if (st.bindAll(machine, int64_t{version}, int64_t{fid}).run()) return true;
        stepErr = db.lastError();
        return false;
      },
      err);
}

// Duplicate blob names collapse in the set. False means the scan failed and out may be partial.
bool SqliteNodeStore::allBlobs(std::unordered_set<std::string>& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare("SELECT blob FROM versions");
  out.clear();
  while (st.next()) out.insert(st.text(0));
  return !st.failed();
}

}  // namespace vxa
