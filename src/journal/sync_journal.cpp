/*
 * Keeps the journal's items both in SQLite tables, with paths relative to home_, and in memory, as
 * tree_ for items and the localOnly_ map for local-only entries; open fills memory from the
 * tables. Each change takes the recursive lock, runs any pending change hook for item changes, and
 * writes the database. Only after the write succeeds does it update memory, so a failed write
 * leaves memory as it was and records the error through fail. Reads are answered from memory
 * alone. JournalFilePath names one file per login, server and home folder with an FNV-1a hash.
 */
#include "journal/sync_journal.h"

#include <cstdio>

namespace vxa {
namespace {

// Paths stored below the home folder; "" stands for the home folder itself.
const char kSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS about(
  key TEXT PRIMARY KEY,
  value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  path BLOB PRIMARY KEY,
  fid INTEGER NOT NULL UNIQUE,
  folder INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  ctime_ns INTEGER NOT NULL,
  version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS local_only(
  path BLOB PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  ctime_ns INTEGER NOT NULL,
  reason TEXT NOT NULL);
)SQL";

// The keys of a map that lie at or beneath folder (absolute paths).
std::vector<std::string> keysAtOrBeneath(const std::map<std::string, LocalOnlyEntry>& map,
                                         const std::string& folder) {
  // Keys with one prefix are contiguous in the sorted map, starting at lower_bound. For example,
  // folder "/h/a" collects "/h/a" and "/h/a/x" but not "/h/ab".
  std::vector<std::string> keys;
  if (auto it = map.find(folder); it != map.end()) keys.push_back(folder);
  const std::string prefix = folder + '/';
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    keys.push_back(it->first);
  return keys;
}

// SQLite integers are signed 64-bit, so an inode above INT64_MAX is stored negative; load's cast
// back to uint64_t restores its bits.
int64_t asInt(uint64_t v) { return static_cast<int64_t>(v); }

}  // namespace

bool SyncJournal::open(const std::string& file, const std::string& home, std::string& err) {
  // The lock is held through the whole open, so other calls wait until memory is loaded.
  Lock lock(mutex_);
  file_ = file;
  home_ = home;
  if (!db_.open(file, err, SqliteDb::Durability::Normal)) return false;
  std::string why;
  if (!db_.exec(kSchema, &why)) {
    err = "cannot set up the sync journal " + file + ": " + why;
    return false;
  }
  // Records which home folder the stored relative paths are based on.
  auto about = db_.prepare("INSERT OR REPLACE INTO about(key, value) VALUES('home', ?)");
  about.bindBlob(home).run();
  if (!load(err)) return false;
  // open_ is set only after load succeeds, so isOpen stays false after any failure.
  open_ = true;
  return true;
}

bool SyncJournal::isOpen() const {
  Lock lock(mutex_);
  return open_;
}

bool SyncJournal::load(std::string& err) {
  // Memory is cleared first, so load replaces it rather than adding to it.
  tree_.clear();
  localOnly_.clear();
  auto items = db_.prepare("SELECT path, fid, folder, size, mtime_ns, inode, ctime_ns, version FROM items");
  while (items.next()) {
    JournalEntry e;
    e.path = absolute(items.text(0));
    e.fid = static_cast<int32_t>(items.integer(1));
    e.folder = items.integer(2) != 0;
    e.identity = FileIdentity{items.integer(3), items.integer(4), static_cast<uint64_t>(items.integer(5)),
                              items.integer(6)};
    e.version = static_cast<int32_t>(items.integer(7));
    tree_.put(e);
  }
  auto only = db_.prepare("SELECT path, size, mtime_ns, inode, ctime_ns, reason FROM local_only");
  while (only.next()) {
    LocalOnlyEntry e;
    e.path = absolute(only.text(0));
    e.identity = FileIdentity{only.integer(1), only.integer(2), static_cast<uint64_t>(only.integer(3)),
                              only.integer(4)};
    e.reason = only.text(5);
    localOnly_.emplace(e.path, std::move(e));
  }
  // next() ends a loop at the first error as well as at the last row; failed() tells the two
  // apart. Rows read before an error remain in memory.
  if (items.failed() || only.failed()) {
    err = "cannot read the sync journal " + file_ + ": " + db_.lastError();
    return false;
  }
  return true;
}

std::string SyncJournal::relative(const std::string& path) const {
  if (path == home_) return {};
  // With home "/h/u", "/h/u/a" becomes "a", "/h/u" becomes "" and "/h/uv" is returned unchanged,
  // since the byte after the prefix must be "/".
  if (path.size() > home_.size() && path.compare(0, home_.size(), home_) == 0 && path[home_.size()] == '/')
    return path.substr(home_.size() + 1);
  return path;  // outside the home folder: kept as it is
}

std::string SyncJournal::absolute(const std::string& rel) const { return rel.empty() ? home_ : home_ + "/" + rel; }

// Returns false so callers can write return fail(...); it is called with the lock already held.
bool SyncJournal::fail(const std::string& what) {
  lastError_ = what + ": " + db_.lastError();
  std::fprintf(stderr, "vxa: sync journal %s: %s\n", file_.c_str(), lastError_.c_str());
  return false;
}

std::string SyncJournal::lastError() const {
  Lock lock(mutex_);
  return lastError_;
}

std::optional<JournalEntry> SyncJournal::byPath(const std::string& path) const {
  Lock lock(mutex_);
  return tree_.find(path);
}

std::optional<JournalEntry> SyncJournal::byFid(int32_t fid) const {
  Lock lock(mutex_);
  return tree_.findFid(fid);
}

LocalTree SyncJournal::items() const {
  Lock lock(mutex_);
  return tree_;
}

void SyncJournal::beforeNextChange(std::function<void()> hook) {
  Lock lock(mutex_);
  changeHook_ = std::move(hook);
}

void SyncJournal::runChangeHook() {
  if (!changeHook_) return;
  // The hook is moved out and the member cleared before it runs, so it fires once; a change made
  // from inside the hook finds no hook to rerun. The recursive lock lets the hook call the
  // journal's readers.
  const std::function<void()> hook = std::move(changeHook_);
  changeHook_ = nullptr;
  hook();
}

std::vector<JournalEntry> SyncJournal::entries() const {
  Lock lock(mutex_);
  return tree_.entries();
}

std::vector<JournalEntry> SyncJournal::entriesWhere(const std::function<bool(const JournalEntry&)>& keep) const {
  Lock lock(mutex_);
  std::vector<JournalEntry> out;
  // keep runs under the lock for each entry in the tree's order.
  tree_.forEach([&](const JournalEntry& e) {
    if (keep(e)) out.push_back(e);
  });
  return out;
}

std::vector<JournalEntry> SyncJournal::subtree(const std::string& folder) const {
  Lock lock(mutex_);
  return tree_.subtree(folder);
}

size_t SyncJournal::size() const {
  Lock lock(mutex_);
  return tree_.size();
}

bool SyncJournal::writeEntry(const JournalEntry& e) {
  // Deletes any row holding this FID, then inserts or replaces by path, so neither an old row of
  // the same FID nor one of the same path remains. The && in the return runs the delete first and
  // skips the insert if it fails.
  auto byFid = db_.prepare("DELETE FROM items WHERE fid = ?");
  byFid.bind(int64_t{e.fid});
  auto insert = db_.prepare(
      "INSERT OR REPLACE INTO items(path, fid, folder, size, mtime_ns, inode, ctime_ns, version) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bindBlob(relative(e.path));
  insert.bindAll(int64_t{e.fid}, int64_t{e.folder ? 1 : 0}, e.identity.size, e.identity.mtimeNs,
                 asInt(e.identity.inode), e.identity.ctimeNs, int64_t{e.version});
  return byFid.run() && insert.run();
}

bool SyncJournal::put(const JournalEntry& entry) {
  Lock lock(mutex_);
  // The hook sees the items before the transaction changes anything.
  runChangeHook();
  SqliteTransaction tx(db_);
  // If any step fails, the transaction's destructor rolls back and tree_ is left untouched.
  if (!tx.begun() || !writeEntry(entry) || !tx.commit()) return fail("cannot record " + entry.path);
  tree_.put(entry);
  return true;
}

bool SyncJournal::deleteRow(const char* table, const std::string& path) {
  const std::string rel = relative(path);
  // Paths outside the home folder are returned unchanged by relative(), so only the home folder
  // itself yields "".
  if (rel.empty()) return db_.exec(std::string("DELETE FROM ") + table);  // the home folder: everything
  // For rel "a/b", this deletes "a/b" and "a/b/c" but not "a/b.txt" ("." sorts before "/") nor
  // "a/bc" ("c" sorts after "0").
  const std::string sql = std::string("DELETE FROM ") + table + " WHERE path = ?1 OR (path >= ?2 AND path < ?3)";
  auto st = db_.prepare(sql.c_str());
  // Beneath rel: from rel + "/" up to (not including) rel + "0", the byte after "/".
  st.bindBlob(rel).bindBlob(rel + '/').bindBlob(rel + '0');
  return st.run();
}

bool SyncJournal::erase(const std::string& path) {
  Lock lock(mutex_);
  runChangeHook();
  // Nothing is recorded at or beneath path, so there is no transaction and no write.
  if (!tree_.anyAtOrBeneath(path)) return true;
  SqliteTransaction tx(db_);
  if (!tx.begun() || !deleteRow("items", path) || !tx.commit()) return fail("cannot forget " + path);
  tree_.erase(path);
  return true;
}

bool SyncJournal::eraseFid(int32_t fid) {
  Lock lock(mutex_);
  runChangeHook();
  const std::optional<JournalEntry> e = tree_.findFid(fid);
  if (!e) return true;
  // A single statement commits on its own, so no explicit transaction is needed.
  auto st = db_.prepare("DELETE FROM items WHERE fid = ?");
  if (!st.bind(int64_t{fid}).run()) return fail("cannot forget " + e->path);
  tree_.eraseFid(fid);
  return true;
}

bool SyncJournal::move(const std::string& path, const std::string& newPath) {
  Lock lock(mutex_);
  runChangeHook();
  if (path == newPath) return true;
  // The new paths are computed before anything is deleted. For example, moving "/h/a" to "/h/b"
  // turns "/h/a/x" into "/h/b/x".
  std::vector<JournalEntry> moved = tree_.subtree(path);
  for (JournalEntry& e : moved) e.path = newPath + e.path.substr(path.size());
  if (moved.empty()) return true;
  SqliteTransaction tx(db_);
  // Removing every old row first lets writeEntry's replace-by-path overwrite only entries already
  // at the new paths.
  bool ok = tx.begun() && deleteRow("items", path);
  for (const JournalEntry& e : moved) ok = ok && writeEntry(e);
  if (!ok || !tx.commit()) return fail("cannot move " + path + " to " + newPath);
  // Memory follows only a committed move.
  tree_.rename(path, newPath);
  return true;
}

bool SyncJournal::clear() {
  Lock lock(mutex_);
  runChangeHook();
  // sqlite3_exec stops at the first failing statement, possibly leaving the transaction open.
  if (!db_.exec("BEGIN IMMEDIATE; DELETE FROM items; DELETE FROM local_only; COMMIT;")) {
    // Ends a transaction left open by a failed DELETE or COMMIT.
    db_.exec("ROLLBACK");
    return fail("cannot clear");
  }
  tree_.clear();
  localOnly_.clear();
  return true;
}

std::optional<LocalOnlyEntry> SyncJournal::localOnly(const std::string& path) const {
  Lock lock(mutex_);
  auto it = localOnly_.find(path);
  if (it == localOnly_.end()) return std::nullopt;
  return it->second;
}

std::vector<LocalOnlyEntry> SyncJournal::localOnlyEntries() const {
  Lock lock(mutex_);
  std::vector<LocalOnlyEntry> out;
  for (const auto& [path, e] : localOnly_) out.push_back(e);
  return out;
}

bool SyncJournal::markLocalOnly(const LocalOnlyEntry& entry) {
  Lock lock(mutex_);
  // Local-only changes do not run the change hook, which concerns items only.
  auto st = db_.prepare(
      "INSERT OR REPLACE INTO local_only(path, size, mtime_ns, inode, ctime_ns, reason) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  st.bindBlob(relative(entry.path));
  st.bindAll(entry.identity.size, entry.identity.mtimeNs, asInt(entry.identity.inode), entry.identity.ctimeNs,
             entry.reason);
  if (!st.run()) return fail("cannot record " + entry.path + " as local-only");
  // Inserts or overwrites the in-memory entry only after the row is written.
  localOnly_[entry.path] = entry;
  return true;
}

bool SyncJournal::clearLocalOnly(const std::string& path) {
  Lock lock(mutex_);
  // The keys come from memory; when none match, no database write happens.
  const auto keys = keysAtOrBeneath(localOnly_, path);
  if (keys.empty()) return true;
  if (!deleteRow("local_only", path)) return fail("cannot forget " + path + " as local-only");
  for (const std::string& p : keys) localOnly_.erase(p);
  return true;
}

std::string JournalFilePath(const std::string& stateDir, const std::string& login,
                            const std::string& server, const std::string& home) {
  // FNV-1a over the three texts, each ended by a NUL so that no two
  // different triples run together into one.
  uint64_t h = 1469598103934665603ULL;
  // Each text is hashed in order, followed by one NUL byte step, so ("ab", "c") and ("a", "bc")
  // hash different byte streams.
  for (const std::string* part : {&login, &server, &home}) {
    for (unsigned char c : *part) {
      h ^= c;
      h *= 1099511628211ULL;
    }
    h ^= 0;
    h *= 1099511628211ULL;
  }
  // The 32-character name, with 16 zero-padded hex digits, fits the buffer.
  char name[64];
  std::snprintf(name, sizeof name, "journal-%016llx.sqlite3", static_cast<unsigned long long>(h));
  return stateDir + "/" + name;
}

}  // namespace vxa
