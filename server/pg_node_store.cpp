/*
 * Keeps each account's tree of files and folders in the nodes, versions and machine_versions
 * tables. Reads go through read(), a single pool call. Writes go through change(), a transaction
 * that first locks the account's row, so writes to one account take turns across processes;
 * changeNode adds loading the target node. Checks that only refuse leave sqlState() empty, which
 * lets their text reach the caller as it is, while database failures are prefixed with a general
 * message. Permission rules such as mayRemove, mayMove and mayStoreUpload judge the rows read
 * here, and this file then runs the SQL that follows.
 */
#include "server/pg_node_store.h"

#include <algorithm>
#include <climits>

#include "server/depth_first_order.h"

namespace vxa {

namespace {

// A node's columns in the order readRows() takes them; $1 is the asking
// machine, $2 the account.
const std::string kNodeColumns = kNodeColumnList;
// The LEFT joins keep nodes that have no current version or no held-version row for the asking
// machine. Their columns come back NULL and are read as 0 or empty.
const std::string kNodeJoins =
    " LEFT JOIN versions v ON v.fid = n.fid AND v.version = n.current_version "
    "LEFT JOIN machine_versions mv ON mv.fid = n.fid AND mv.machine_id = $1 ";
// The string ends inside the WHERE clause with a trailing space, so callers append "AND ..."
// conditions or an ORDER BY.
const std::string kNodeSelect =
    "SELECT " + kNodeColumns + " FROM nodes n" + kNodeJoins + "WHERE n.account_id = $2 ";

// Everything below $3 in account $2, depth first: each node carries the
// path of names (as bytes) from $3 down to it, and paths sort a parent
// before its children and siblings by name, byte by byte.
const std::string kDescendantsSelect =
    "WITH RECURSIVE sub(fid, path) AS ("
    "SELECT fid, ARRAY[convert_to(name, 'UTF8')] FROM nodes WHERE account_id = $2 AND parent_fid = $3 "
    "UNION ALL "
    "SELECT n.fid, sub.path || convert_to(n.name, 'UTF8') FROM sub JOIN nodes n "
    "ON n.account_id = $2 AND n.parent_fid = sub.fid) "
    "SELECT " + kNodeColumns + " FROM sub JOIN nodes n ON n.fid = sub.fid" + kNodeJoins +
    "ORDER BY sub.path";

// Every node of account $2, grouped by parent and by name (as bytes) within
// it.
const std::string kAccountNodesSelect = kNodeSelect + "ORDER BY n.parent_fid, convert_to(n.name, 'UTF8')";

// The subtree of $1 in account $2, the node itself included.
const std::string kSubtree =
    "WITH RECURSIVE sub(fid) AS (SELECT $1::integer UNION ALL SELECT n.fid FROM nodes n "
    "JOIN sub ON n.parent_fid = sub.fid WHERE n.account_id = $2) ";

// Records the version a machine holds, replacing that machine's earlier row for the same node.
const char kSetHeld[] =
    "INSERT INTO machine_versions(fid, machine_id, version) VALUES($1, $2, $3) "
    "ON CONFLICT (fid, machine_id) DO UPDATE SET version = EXCLUDED.version";

}  // namespace

bool PgNodeStore::change(int64_t account, const Change& work, const std::string& failure,
                         std::string& err) {
  bool refused = false;
  // failure prefixes only database errors. A refusal from work reaches err unchanged, and a
  // success leaves err as it was.
  const bool ok = pool_.transactAfterLock(
      [&](PgConnection& c, std::string& e) {
        std::string text;
        // The account's row lock: every change of one account's tree, through
        // any server process, waits for the one before and then sees it.
        PgResult locked;
        const bool done =
            c.run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", {account}, locked, text) &&
            work(c, text);
        // A failure with no SQLSTATE came from work's own checks, a refusal, not from the
        // database.
        refused = !done && c.sqlState().empty();
        if (!done) e = text;
        return done;
      },
      err);
  if (!ok && !refused) err = failure + ": " + err;
  return ok;
}

bool PgNodeStore::read(const std::function<bool(PgConnection& c, std::string& refusal)>& work,
                       std::string& err) {
  // When the call fails without setting any text, a general message is supplied.
  if (pool_.direct(work, err)) return true;
  if (err.empty()) err = "The database cannot be read";
  return false;
}

bool PgNodeStore::load(PgConnection& c, int64_t account, int32_t fid, const std::string& machine,
                       int64_t now, NodeRecord& out) {
  PgResult rows;
  std::string err;
  // $1 is the machine, $2 the account and $3 the fid. Exactly one row is needed; callers tell "not
  // found" from a database error through sqlState().
  if (!c.run(kNodeSelect + "AND n.fid = $3", {machine, account, fid}, rows, err) ||
      rows.rows() != 1) {
    return false;
  }
  std::vector<NodeRecord> one;
  readRows(rows, now, one);
  out = one.front();
  return true;
}

// Column indexes follow kNodeColumnList. A node counts as locked when lock_machine (column 9) is
// not NULL, and that flag goes to completeRecord together with now.
void PgNodeStore::readRows(const PgResult& rows, int64_t now, std::vector<NodeRecord>& out) const {
  out.clear();
  out.reserve(static_cast<std::size_t>(rows.rows()));
  for (int r = 0; r < rows.rows(); ++r) {
    NodeRecord& n = out.emplace_back();
    n.fid = static_cast<int32_t>(rows.integer(r, 0));
    n.parentFid = static_cast<int32_t>(rows.integer(r, 1));
    n.name = rows.text(r, 2);
    n.nodeType = static_cast<int>(rows.integer(r, 3));
    n.description = rows.text(r, 4);
    n.created = rows.integer(r, 5);
    n.version = static_cast<int32_t>(rows.integer(r, 6));
    n.size = rows.integer(r, 7);
    n.publisher = rows.text(r, 8);
    n.lockMachine = rows.text(r, 9);
    n.lockDate = rows.integer(r, 10);
    n.heldVersion = static_cast<int32_t>(rows.integer(r, 11));
    n.contentHash = rows.text(r, 12);
    completeRecord(n, !rows.isNull(r, 9), now);
  }
}

bool PgNodeStore::get(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                      NodeRecord& out, std::string& err) {
  bool found = false;
  // The lambda fails only on a database error, so a missing node is not a read failure; found then
  // decides the result.
  if (!read([&](PgConnection& c, std::string&) {
        found = load(c, account, fid, machine, now, out);
        return c.sqlState().empty();
      }, err)) {
    return false;
  }
  if (!found) err = noNode(fid);
  return found;
}

bool PgNodeStore::checkTargetFolder(PgConnection& c, int64_t account, int32_t parent, int64_t now,
                                    std::string& refusal, NodeRecord* loaded) {
  // Parent 0 is the account root: it has no row and is always a valid target.
  if (parent == 0) return true;
  NodeRecord own;
  NodeRecord& folder = loaded ? *loaded : own;
  if (!load(c, account, parent, "", now, folder)) {
    // Only a missing row becomes a refusal; on a database error the error text stays as it is.
    if (c.sqlState().empty()) refusal = "No folder with FID " + std::to_string(parent);
    return false;
  }
  if (!isFolderType(folder.nodeType)) {
    refusal = "FID " + std::to_string(parent) + " is not a folder";
    return false;
  }
  return true;
}

bool PgNodeStore::children(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                           std::vector<NodeRecord>& out, std::string& err) {
  return read(
      [&](PgConnection& c, std::string& e) {
        PgResult rows;
        if (!checkTargetFolder(c, account, fid, now, e)) return false;
        // name is declared COLLATE "C", so ORDER BY n.name sorts children byte by byte.
        if (!c.run(kNodeSelect + "AND n.parent_fid = $3 ORDER BY n.name", {machine, account, fid},
                   rows, e)) {
          // The database's own text is replaced by a fixed message.
          e = "Cannot read the folder";
          return false;
        }
        readRows(rows, now, out);
        return true;
      },
      err);
}

bool PgNodeStore::descendants(int64_t account, int32_t fid, const std::string& machine,
                              int64_t now, std::vector<NodeRecord>& out, std::string& err) {
  return read(
      [&](PgConnection& c, std::string& e) {
        PgResult rows;
        NodeRecord folder;  // stays empty for the account's root (fid 0)
        if (!checkTargetFolder(c, account, fid, now, e, &folder)) return false;
        // Beneath a top folder lies most of an account: one pass over the
        // account's nodes, put in tree order here, instead of the recursive
        // query.
        const bool topFolder = folder.parentFid == 0;
        // The recursive query compares path arrays element by element: folder a holding x, next to
        // a sibling b, comes out as [a], [a,x], [b].
        const bool ran = topFolder ? c.run(kAccountNodesSelect, {machine, account}, rows, e)
                                   : c.run(kDescendantsSelect, {machine, account, fid}, rows, e);
        if (!ran) {
          e = "Cannot read the folder tree";
          return false;
        }
        readRows(rows, now, out);
        // DepthFirstBelow receives every node of the account, grouped by parent and name, and the
        // top folder's fid; its result replaces out.
        if (topFolder) out = DepthFirstBelow(std::move(out), fid);
        return true;
      },
      err);
}

bool PgNodeStore::findChild(int64_t account, int32_t parent, const std::string& name,
                            NodeRecord& out) {
  std::string err;
  bool found = false;
  // Any database error reads as "not found", and err is discarded.
  read(
      [&](PgConnection& c, std::string& e) {
        PgResult rows;
        if (!c.run("SELECT fid FROM nodes WHERE account_id = $1 AND parent_fid = $2 AND name = $3",
                   {account, parent, name}, rows, e)) {
          return false;
        }
        // A child is found only when exactly one node has that name and its row then loads.
        found = rows.rows() == 1 &&
                load(c, account, static_cast<int32_t>(rows.integer(0, 0)), "", 0, out);
        return true;
      },
      err);
  return found;
}

int32_t PgNodeStore::topFolder(int64_t account) {
  std::string err;
  int32_t fid = 0;
  // Takes the lowest fid among the account's nodes at parent 0 with the node type given in the
  // query; the result is 0 when there is none or the read fails.
  read(
      [&](PgConnection& c, std::string& e) {
        PgResult rows;
        if (!c.run("SELECT fid FROM nodes WHERE account_id = $1 AND parent_fid = 0 "
                   "AND node_type = 3 ORDER BY fid LIMIT 1",
                   {account}, rows, e)) {
          return false;
        }
        if (rows.rows() == 1) fid = static_cast<int32_t>(rows.integer(0, 0));
        return true;
      },
      err);
  return fid;
}

bool PgNodeStore::createFolder(int64_t account, int32_t parent, const std::string& name,
                               const std::string& description, int nodeType, int64_t now,
                               int32_t& fid, std::string& err) {
  return change(
      account,
      [&](PgConnection& c, std::string& e) {
        // Creating a folder that already exists returns its fid unchanged, so the call can be
        // repeated. A non-folder with that name refuses.
        if (!checkTargetFolder(c, account, parent, now, e)) return false;
        PgResult existing;
        if (!c.run("SELECT fid, node_type FROM nodes WHERE account_id = $1 AND parent_fid = $2 "
                   "AND name = $3",
                   {account, parent, name}, existing, e)) {
          return false;
        }
        if (existing.rows() == 1) {
          if (!isFolderType(static_cast<int>(existing.integer(0, 1)))) {
            e = nameTaken(name);
            return false;
          }
          fid = static_cast<int32_t>(existing.integer(0, 0));
          return true;
        }
        PgResult made;
        if (!c.run("INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created) "
                   "VALUES($1, $2, $3, $4, $5, $6) RETURNING fid",
                   {account, parent, name, int32_t{nodeType}, description, now}, made, e)) {
          return false;
        }
        // RETURNING fid gives the new id from the same statement.
        fid = static_cast<int32_t>(made.integer(0, 0));
        return true;
      },
      "Cannot create the folder", err);
}

bool PgNodeStore::changeNode(
    int64_t account, int32_t fid, const std::string& machine, int64_t now, std::string& err,
    const std::function<bool(const NodeRecord&, PgConnection&, std::string&)>& work) {
  return change(
      account,
      [&](PgConnection& c, std::string& e) {
        NodeRecord node;
        // The node is loaded under the account lock, so work judges the state it is about to
        // change.
        if (!load(c, account, fid, machine, now, node)) {
          if (c.sqlState().empty()) e = noNode(fid);
          return false;
        }
        return work(node, c, e);
      },
      "Cannot store the change", err);
}

bool PgNodeStore::remove(int64_t account, int32_t fid, bool folder, const std::string& machine,
                         int64_t now, std::vector<std::string>& blobs, std::string& err) {
  std::vector<std::string> found;
  const bool removed =
      changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, PgConnection& c, std::string& e) {
        found.clear();  // a transaction run again starts afresh
        return removeSubtree(c, node, account, folder, machine, now, found, e);
      });
  // blobs grows only after the commit, so the caller deletes blob files only for removals that
  // took effect.
  if (removed) blobs.insert(blobs.end(), found.begin(), found.end());
  return removed;
}

bool PgNodeStore::removeSubtree(PgConnection& c, const NodeRecord& node, int64_t account,
                                bool folder, const std::string& machine, int64_t now,
                                std::vector<std::string>& found, std::string& refusal) {
  const int32_t fid = node.fid;
  // The rules in mayRemove run before any SQL.
  if (!mayRemove(node, folder, refusal)) return false;
  PgResult locked;
  // Counts nodes in the subtree locked by another machine whose lock has not run out. For example,
  // with lockSeconds() 600 and lock_date 1000, the lock holds until now reaches 1600. The asking
  // machine's own locks never block.
  if (!c.run(kSubtree +
                 "SELECT COUNT(*) FROM nodes WHERE fid IN (SELECT fid FROM sub) "
                 "AND lock_machine IS NOT NULL AND lock_machine <> $3 AND lock_date + $4 > $5",
             {fid, account, machine, lockSeconds(), now}, locked, refusal)) {
    return false;
  }
  if (locked.integer(0, 0) > 0) {
    refusal = kLockedText;
    return false;
  }
  PgResult versions;
  if (!c.run(kSubtree + "SELECT blob, size FROM versions WHERE fid IN (SELECT fid FROM sub)",
             {fid, account}, versions, refusal)) {
    return false;
  }
  int64_t freed = 0;
  // freed adds up the sizes of all versions in the subtree, and used_bytes drops by that sum in
  // the same transaction as the delete.
  for (int r = 0; r < versions.rows(); ++r) {
    found.push_back(versions.text(r, 0));
    freed += versions.integer(r, 1);
  }
  // The versions and held versions go with their nodes (ON DELETE CASCADE).
  return c.run(kSubtree + "DELETE FROM nodes WHERE fid IN (SELECT fid FROM sub)", {fid, account},
               refusal) &&
         c.run("UPDATE accounts SET used_bytes = used_bytes - $1 WHERE id = $2", {freed, account},
               refusal);
}

bool PgNodeStore::move(int64_t account, int32_t fid, int32_t newParent, const std::string& machine,
                       int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, PgConnection& c, std::string& e) {
    // An unchanged parent is a success with no write.
    if (!mayMove(node, machine, e)) return false;
    if (node.parentFid == newParent) return true;
    if (!checkTargetFolder(c, account, newParent, now, e)) return false;
    // The new parent must not lie inside the moved node.
    for (int32_t up = newParent; up != 0;) {
      // Walks from newParent up towards the root. Moving 5 into 9, where 9's parent is 7 and 7's
      // parent is 5, meets 5 and refuses.
      if (up == fid) {
        e = "A folder cannot be moved into itself or below itself";
        return false;
      }
      NodeRecord step;
      // An ancestor that cannot be loaded ends the walk without a refusal, unless the database
      // itself failed.
      if (!load(c, account, up, "", now, step)) {
        if (!c.sqlState().empty()) return false;
        break;
      }
      up = step.parentFid;
    }
    // The name must be free in the new parent, and account_id in the WHERE keeps the update inside
    // the account.
    return !nameTakenIn(c, account, newParent, node.name, e) &&
           c.run("UPDATE nodes SET parent_fid = $1 WHERE fid = $2 AND account_id = $3",
                 {newParent, fid, account}, e);
  });
}

bool PgNodeStore::setProperties(int64_t account, int32_t fid, const std::string* name,
                                const std::string* description, const std::string& machine,
                                int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, PgConnection& c, std::string& e) {
    if (!mayChangeProperties(node, name, machine, e)) return false;
    // A null name means no change. Keeping the same name skips the collision check, which would
    // otherwise find the node itself.
    if (name != nullptr && *name != node.name) {
      if (nameTakenIn(c, account, node.parentFid, *name, e) ||
          !c.run("UPDATE nodes SET name = $1 WHERE fid = $2", {*name, fid}, e)) {
        return false;
      }
    }
    // A null description means no change.
    return description == nullptr ||
           c.run("UPDATE nodes SET description = $1 WHERE fid = $2", {*description, fid}, e);
  });
}

bool PgNodeStore::lock(int64_t account, int32_t fid, bool lock, const std::string& machine,
                       int64_t now, std::string& err) {
  return changeNode(account, fid, machine, now, err, [&](const NodeRecord& node, PgConnection& c, std::string& e) {
    if (!mayLock(node, machine, e)) return false;
    // Locking stores the machine and now as the lock date. Unlocking clears both, so readRows
    // reports no lock.
    return lock ? c.run("UPDATE nodes SET lock_machine = $1, lock_date = $2 WHERE fid = $3",
                        {machine, now, fid}, e)
                : c.run("UPDATE nodes SET lock_machine = NULL, lock_date = NULL WHERE fid = $1",
                        {fid}, e);
  });
}

bool PgNodeStore::nameTakenIn(PgConnection& c, int64_t account, int32_t parent,
                              const std::string& name, std::string& refusal) {
  PgResult rows;
  if (!c.run("SELECT 1 FROM nodes WHERE account_id = $1 AND parent_fid = $2 AND name = $3",
             {account, parent, name}, rows, refusal)) {
    return true;  // the statement failed: nothing may go on
  }
  if (rows.rows() == 0) return false;
  refusal = nameTaken(name);
  return true;
}

bool PgNodeStore::checkPublishOn(PgConnection& c, const PublishTarget& target, int64_t now,
                                 NodeRecord& existing, bool& haveExisting, std::string& refusal) {
  haveExisting = false;
  // For a new version, target.fid must exist. Otherwise the node is looked up by parent and name,
  // and may not exist yet when this is a new file.
  if (target.newVersion) {
    if (!load(c, target.accountId, target.fid, target.machineId, now, existing)) {
      if (c.sqlState().empty()) refusal = noNode(target.fid);
      return false;
    }
    haveExisting = true;
  } else {
    if (!checkTargetFolder(c, target.accountId, target.parentFid, now, refusal)) return false;
    PgResult rows;
    if (!c.run("SELECT fid FROM nodes WHERE account_id = $1 AND parent_fid = $2 AND name = $3",
               {target.accountId, target.parentFid, target.name}, rows, refusal)) {
      return false;
    }
    if (rows.rows() == 1) {
      haveExisting = load(c, target.accountId, static_cast<int32_t>(rows.integer(0, 0)),
                          target.machineId, now, existing);
      if (!c.sqlState().empty()) return false;
    }
  }
  // mayPublishOver makes the decision, with haveExisting telling it whether existing holds a
  // loaded row.
  return mayPublishOver(target, existing, haveExisting, refusal);
}

bool PgNodeStore::checkPublish(const PublishTarget& target, int64_t now, std::string& err) {
  // This early check runs outside change(). commitUpload repeats the same checks under the account
  // lock, where the state may differ.
  return read(
      [&](PgConnection& c, std::string& e) {
        NodeRecord existing;
        bool haveExisting = false;
        return checkPublishOn(c, target, now, existing, haveExisting, e);
      },
      err);
}

int64_t PgNodeStore::quotaAvailable(int64_t account) {
  std::string err;
  int64_t available = 0;
  read(
      [&](PgConnection& c, std::string& e) {
        PgResult rows;
        if (!c.run("SELECT quota - used_bytes FROM accounts WHERE id = $1", {account}, rows, e)) {
          return false;
        }
        // Clamped at 0 when usage exceeds the quota; the result is also 0 when the account is
        // missing or the read fails.
        if (rows.rows() == 1) available = std::max<int64_t>(0, rows.integer(0, 0));
        return true;
      },
      err);
  return available;
}

bool PgNodeStore::commitUpload(const PublishTarget& target, const std::string& blob, int64_t size,
                               const std::string& hash, int64_t now, int32_t& fid, bool& blobUsed,
                               std::string& err) {
  bool recorded = false;
  const bool committed = change(
      target.accountId,
      [&](PgConnection& c, std::string& e) {
        return recordUpload(c, target, blob, size, hash, now, fid, recorded, e);
      },
      "Cannot store the version", err);
  // blobUsed is set only when the commit wrote a version row naming the blob; with the same
  // content the existing version stands and the blob goes unused.
  blobUsed = committed && recorded;
  return committed;
}

bool PgNodeStore::recordUpload(PgConnection& c, const PublishTarget& target,
                               const std::string& blob, int64_t size, const std::string& hash,
                               int64_t now, int32_t& fid, bool& recorded, std::string& refusal) {
  recorded = false;
  // Read under the account's row lock (see change()): the space that the
  // uploads committed before this one took is counted.
  PgResult account;
  if (!c.run("SELECT quota - used_bytes FROM accounts WHERE id = $1",
             {target.accountId}, account, refusal)) {
    return false;
  }
  // With quota 1000 and 900 bytes used, 100 remain and an upload of 150 is refused. A missing
  // account leaves 0, which refuses any upload larger than zero.
  const int64_t available = account.rows() == 1 ? std::max<int64_t>(0, account.integer(0, 0)) : 0;
  if (size > available) {
    refusal = quotaExceeded(size, available);
    return false;
  }
  NodeRecord existing;
  bool haveExisting = false;
  if (!checkPublishOn(c, target, now, existing, haveExisting, refusal)) return false;
  bool sameContent = false;
  if (!mayStoreUpload(target, existing, haveExisting, hash, sameContent, refusal)) return false;
  // With the same content no version is added; only the fact that this machine holds the current
  // version is recorded.
  if (sameContent) {
    fid = existing.fid;
    return c.run(kSetHeld, {fid, target.machineId, existing.version}, refusal);
  }
  // The version number follows the existing node's current one, so 3 becomes 4; a new file starts
  // at 1.
  int32_t version = 1;
  if (haveExisting) {
    fid = existing.fid;
    version = existing.version + 1;
    // The description is replaced only when the target supplies one.
    if (!c.run("UPDATE nodes SET current_version = $1 WHERE fid = $2", {version, fid}, refusal) ||
        (!target.description.empty() &&
         !c.run("UPDATE nodes SET description = $1 WHERE fid = $2", {target.description, fid},
                refusal))) {
      return false;
    }
  } else {
    PgResult made;
    // The new file's node is inserted with current_version already set to 1.
    if (!c.run("INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created, "
               "current_version) VALUES($1, $2, $3, 1, $4, $5, 1) RETURNING fid",
               {target.accountId, target.parentFid, target.name, target.description, now}, made,
               refusal)) {
      return false;
    }
    fid = static_cast<int32_t>(made.integer(0, 0));
  }
  // The version row, the used_bytes increase and the held-version record all fall in the same
  // transaction as the quota check.
  if (!c.run("INSERT INTO versions(fid, version, size, blob, machine_id, created, sha256) "
             "VALUES($1, $2, $3, $4, $5, $6, $7)",
             {fid, version, size, blob, target.machineId, now, hash}, refusal) ||
      !c.run("UPDATE accounts SET used_bytes = used_bytes + $1 WHERE id = $2",
             {size, target.accountId}, refusal) ||
      !c.run(kSetHeld, {fid, target.machineId, version}, refusal)) {
    return false;
  }
  recorded = true;
  return true;
}

void PgNodeStore::fillMissingHashes(
    const std::function<std::optional<std::string>(const std::string& blob)>& hashOf) {
  std::string err;
  PgResult missing;
  // All rows without a hash are read first, and each update then runs in its own call, so one
  // failure leaves the others stored. No error is reported.
  if (!read([&](PgConnection& c, std::string& e) {
        return c.run("SELECT fid, version, blob FROM versions WHERE sha256 IS NULL", {}, missing, e);
      }, err)) {
    return;
  }
  for (int r = 0; r < missing.rows(); ++r) {
    const auto hash = hashOf(missing.text(r, 2));
    // When hashOf gives nullopt, that row's sha256 stays NULL.
    if (!hash) continue;
    read([&](PgConnection& c, std::string& e) {
      return c.run("UPDATE versions SET sha256 = $1 WHERE fid = $2 AND version = $3",
                   {*hash, missing.integer(r, 0), missing.integer(r, 1)}, e);
    }, err);
  }
}

bool PgNodeStore::resolveVersion(int64_t account, int32_t fid, int32_t version, std::string& blob,
                                 int64_t& size, int32_t& resolved, std::string& err) {
  return read(
      [&](PgConnection& c, std::string& e) {
        NodeRecord node;
        if (!load(c, account, fid, "", 0, node)) {
          if (c.sqlState().empty()) e = noNode(fid);
          return false;
        }
        if (node.nodeType != kNodeFile) {
          e = "FID " + std::to_string(fid) + " is not a file";
          return false;
        }
        // Version 0 asks for the current one: for a node at version 4 it resolves to 4.
        resolved = version == 0 ? node.version : version;
        PgResult rows;
        if (!c.run("SELECT blob, size FROM versions WHERE fid = $1 AND version = $2",
                   {fid, resolved}, rows, e)) {
          return false;
        }
        if (rows.rows() != 1) {
          e = "FID " + std::to_string(fid) + " has no version " + std::to_string(resolved);
          return false;
        }
        blob = rows.text(0, 0);
        size = rows.integer(0, 1);
        return true;
      },
      err);
}

void PgNodeStore::recordHeld(int32_t fid, const std::string& machine, int32_t version) {
  // One statement, atomic on its own; a node deleted meanwhile gets no row.
  std::string err;
  // Errors are ignored, and err is not reported.
  read([&](PgConnection& c, std::string& e) {
    return c.run("INSERT INTO machine_versions(fid, machine_id, version) "
                 "SELECT fid, $2, $3 FROM nodes WHERE fid = $1 "
                 "ON CONFLICT (fid, machine_id) DO UPDATE SET version = EXCLUDED.version",
                 {fid, machine, version}, e);
  }, err);
}

bool PgNodeStore::allBlobs(std::unordered_set<std::string>& out) {
  std::string err;
  PgResult rows;
  // out is cleared first, so a failed read leaves it empty.
  out.clear();
  if (!read([&](PgConnection& c, std::string& e) { return c.run("SELECT blob FROM versions", {}, rows, e); },
            err)) {
    return false;
  }
  for (int r = 0; r < rows.rows(); ++r) out.insert(rows.text(r, 0));
  return true;
}

}  // namespace vxa
