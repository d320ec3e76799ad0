/*
 * Keeps login sessions as rows of a PostgreSQL sessions table, using the pool's direct
 * connections, where each statement commits alone. Opening deletes the expired rows and then
 * inserts a random id; using reads the row, refuses a missing or expired one and may move its
 * expiry later; closing deletes the row.
 */
#include "server/pg_session_store.h"

#include "server/random_token.h"

namespace vxa {

bool PgSessionStore::openSession(int64_t accountId, const std::string& machineId, int64_t now,
                                 SessionRecord& out, std::string& err) {
  out.id = randomToken(32);
  out.accountId = accountId;
  out.machineId = machineId;
  out.expires = now + sessionSeconds();
  if (pool_.direct(
          [&](PgConnection& c, std::string& e) {
            // Expired rows of every account go on each open; the delete and insert are separate
            // statements, so the delete stays even when the insert fails.
            return c.run("DELETE FROM sessions WHERE expires <= $1", {now}, e) &&
                   c.run("INSERT INTO sessions(id, account_id, machine_id, expires) "
                         "VALUES($1, $2, $3, $4)",
                         {out.id, accountId, machineId, out.expires}, e);
          },
          err)) {
    return true;
  }
  err = "Cannot open a session: " + err;
  return false;
}

bool PgSessionStore::useSession(const std::string& id, int64_t now, SessionRecord& out) {
  // An empty id is refused without a query.
  if (id.empty()) return false;
  std::string err;
  PgResult rows;
  return pool_.direct(
      [&](PgConnection& c, std::string& e) {
        // An expiry equal to now counts as expired, as in openSession's delete.
        if (!c.run("SELECT account_id, machine_id, expires FROM sessions WHERE id = $1", {id}, rows,
                   e) ||
            rows.rows() != 1 || rows.integer(0, 2) <= now) {
          return false;
        }
        out.id = id;
        out.accountId = rows.integer(0, 0);
        out.machineId = rows.text(0, 1);
        out.expires = rows.integer(0, 2);
        // Zero means no refresh; the update's result is ignored, so out.expires can be later than
        // the stored expiry.
        if (const int64_t refreshed = refreshedExpiry(out.expires, now); refreshed != 0) {
          out.expires = refreshed;
          c.run("UPDATE sessions SET expires = $1 WHERE id = $2", {refreshed, id}, e);
        }
        return true;
      },
      err);
}

void PgSessionStore::closeSession(const std::string& id) {
  std::string err;
  // Any failure is discarded, and an unknown id simply deletes nothing.
  pool_.direct([&](PgConnection& c, std::string& e) { return c.run("DELETE FROM sessions WHERE id = $1", {id}, e); },
               err);
}

}  // namespace vxa
