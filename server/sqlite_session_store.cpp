/*
 * Keeps login sessions as rows of the sessions table. openSession first deletes every expired row,
 * then stores a new randomToken(32) id that expires sessionSeconds after now. useSession accepts
 * an id only before its expiry and may push that expiry out. closeSession deletes the row.
 */
#include "server/sqlite_session_store.h"

#include "server/random_token.h"

namespace vxa {

bool SqliteSessionStore::openSession(int64_t accountId, const std::string& machineId, int64_t now,
                                     SessionRecord& out, std::string& err) {
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  auto purge = db.prepare("DELETE FROM sessions WHERE expires <= ?");
  purge.bind(now).run();
  out.id = randomToken(32);
  out.accountId = accountId;
  out.machineId = machineId;
  out.expires = now + sessionSeconds();
  auto st = db.prepare("INSERT INTO sessions(id, account_id, machine_id, expires) VALUES(?, ?, ?, ?)");
  if (!st.bindAll(out.id, accountId, machineId, out.expires).run()) {
    err = "Cannot open a session: " + db.lastError();
    return false;
  }
  return true;
}

bool SqliteSessionStore::useSession(const std::string& id, int64_t now, SessionRecord& out) {
  if (id.empty()) return false;
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  {
    auto st = db.prepare("SELECT account_id, machine_id, expires FROM sessions WHERE id = ?");
    st.bind(id);
    // A session expiring exactly at now is already dead, matching the purge's <= test.
    if (!st.next() || st.integer(2) <= now) return false;
    out.id = id;
    out.accountId = st.integer(0);
    out.machineId = st.text(1);
    out.expires = st.integer(2);
  }
  // refreshedExpiry returning 0 means no extension is due; otherwise the new expiry is stored and
  // returned in out.
  if (const int64_t refreshed = refreshedExpiry(out.expires, now); refreshed != 0) {
    out.expires = refreshed;
    auto update = db.prepare("UPDATE sessions SET expires = ? WHERE id = ?");
    update.bindAll(out.expires, id).run();
  }
  return true;
}

void SqliteSessionStore::closeSession(const std::string& id) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare("DELETE FROM sessions WHERE id = ?");
  st.bind(id).run();
}

}  // namespace vxa
