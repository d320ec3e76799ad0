/*
 * Maps AccountStore's lookups and writes onto the accounts, machines and nodes tables through a
 * PgPool. Single reads and the machine insert use direct pool calls. saveAccount runs in one
 * transaction, so the login lookup, the insert or updates and a new account's top folder succeed
 * or fail together. Logins are compared through lower() on both sides, the same expression the
 * unique index on accounts is built on.
 */
#include "server/pg_account_store.h"

#include "server/node_store.h"

namespace vxa {

namespace {

// The column order is the order load reads by index, from 0 (id) to 8 (used_bytes).
const std::string kAccountColumns =
    "SELECT id, login, quota, expires, first_name, last_name, email, created, used_bytes "
    "FROM accounts ";

// Logins are matched without regard to case, as in the SQLite store.
const char kByLogin[] = "WHERE lower(login) = lower($1)";

// A nullopt expiry becomes SQL NULL; a value is sent as decimal text.
PgParam expiryParam(const std::optional<int64_t>& expires) {
  PgParam p(std::nullopt);
  if (expires.has_value()) p.value = std::to_string(expires.value());
  return p;
}

}  // namespace

bool PgAccountStore::load(const std::string& where, const PgParam& key, AccountRecord& out) {
  PgResult rows;
  std::string err;
  // The query's text is this list with where appended, and key is bound to $1. Anything but
  // exactly one row, including a failed query, returns false and leaves out untouched.
  if (!pool_.direct([&](PgConnection& c, std::string& e) { return c.run(kAccountColumns + where, {key}, rows, e); },
                    err) ||
      rows.rows() != 1) {
    return false;
  }
  out.id = rows.integer(0, 0);
  out.login = rows.text(0, 1);
  out.quota = rows.integer(0, 2);
  // NULL in expires means the account never expires.
  out.expires = rows.isNull(0, 3) ? std::nullopt : std::optional<int64_t>(rows.integer(0, 3));
  out.firstName = rows.text(0, 4);
  out.lastName = rows.text(0, 5);
  out.email = rows.text(0, 6);
  out.created = rows.integer(0, 7);
  out.used = rows.integer(0, 8);
  // readOnly is not stored; it is derived from the login each time the account is loaded.
  out.readOnly = isUpdateLogin(out.login);
  return true;
}

bool PgAccountStore::findByLogin(const std::string& login, AccountRecord& out) {
  return load(kByLogin, login, out);
}

bool PgAccountStore::findById(int64_t id, AccountRecord& out) {
  return load("WHERE id = $1", id, out);
}

bool PgAccountStore::saveAccount(const std::string& login, const AccountChange& change,
                                 const std::optional<PasswordHash>& hash, int64_t now,
                                 bool& created, std::string& err) {
  std::string refusal;
  // created tells the caller whether the login was new; it is set from the lookup even when a
  // later statement fails.
  const bool ok = pool_.transact(
      [&](PgConnection& c, std::string& e) {
        PgResult found;
        if (!c.run(std::string("SELECT id FROM accounts ") + kByLogin, {login}, found, e)) return false;
        created = found.rows() == 0;
        if (created) {
          if (!hash) {
            // The refusal is kept apart from e so that it reaches the caller without the "Cannot
            // store the account" prefix.
            refusal = "A new account needs a password";
            return false;
          }
          PgResult made;
          // change.expires has two levels: the outer one says whether to set the value, and an
          // inner nullopt means no expiry. For a new account an unset field also stores NULL.
          const std::optional<int64_t> expires = change.expires ? *change.expires : std::nullopt;
          // A new account takes the default quota and empty names for fields the change leaves
          // out. It then gets its top folder: a node with parent 0, named after the login, owned
          // by the id that RETURNING gives back.
          return c.run("INSERT INTO accounts(login, salt, hash, iterations, quota, expires, "
                       "first_name, last_name, email, created) "
                       "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
                       {login, PgParam::bytes(hash->salt), PgParam::bytes(hash->hash),
                        int64_t{hash->iterations}, change.quota.value_or(defaultQuota()),
                        expiryParam(expires), change.firstName.value_or(""),
                        change.lastName.value_or(""), change.email.value_or(""), now},
                       made, e) &&
                 c.run("INSERT INTO nodes(account_id, parent_fid, name, node_type, created) "
                       "VALUES($1, 0, $2, $3, $4)",
                       {made.integer(0, 0), login, int32_t{kNodeTopFolder}, now}, e);
        }
        const int64_t id = found.integer(0, 0);
        // For an existing account, each field present in change gets its own UPDATE. done skips
        // the remaining statements after the first failure, and absent fields keep their stored
        // values.
        bool done = true;
        if (hash) {
          done = c.run("UPDATE accounts SET salt = $1, hash = $2, iterations = $3 WHERE id = $4",
                       {PgParam::bytes(hash->salt), PgParam::bytes(hash->hash),
                        int64_t{hash->iterations}, id},
                       e);
        }
        if (done && change.quota) {
          done = c.run("UPDATE accounts SET quota = $1 WHERE id = $2", {*change.quota, id}, e);
        }
        if (done && change.expires) {
          done = c.run("UPDATE accounts SET expires = $1 WHERE id = $2",
                       {expiryParam(*change.expires), id}, e);
        }
        // The three text fields share one form of update, so a table of value and statement lets
        // one loop apply them.
        const std::pair<const std::optional<std::string>*, const char*> texts[] = {
            {&change.firstName, "UPDATE accounts SET first_name = $1 WHERE id = $2"},
            {&change.lastName, "UPDATE accounts SET last_name = $1 WHERE id = $2"},
            {&change.email, "UPDATE accounts SET email = $1 WHERE id = $2"}};
        for (const auto& [value, sql] : texts) {
          if (done && *value) done = c.run(sql, {**value, id}, e);
        }
        return done;
      },
      err);
  // A refusal takes priority over any database text in err.
  if (!refusal.empty()) {
    err = refusal;
  } else if (!ok) {
    err = "Cannot store the account: " + err;
  }
  return ok;
}

bool PgAccountStore::passwordOf(const std::string& login, PasswordHash& out) {
  PgResult rows;
  std::string err;
  if (!pool_.direct(
          [&](PgConnection& c, std::string& e) {
            // BYTEA columns are selected as hex because results arrive in text form; hexBytes
            // decodes them back to raw bytes.
            return c.run(std::string("SELECT encode(salt, 'hex'), encode(hash, 'hex'), iterations "
                                     "FROM accounts ") + kByLogin,
                         {login}, rows, e);
          },
          err) ||
      rows.rows() != 1) {
    return false;
  }
  out.salt = rows.hexBytes(0, 0);
  out.hash = rows.hexBytes(0, 1);
  out.iterations = static_cast<uint32_t>(rows.integer(0, 2));
  return true;
}

bool PgAccountStore::addMachine(int64_t accountId, const std::string& machineId, int64_t now,
                                std::string& err) {
  if (pool_.direct(
          [&](PgConnection& c, std::string& e) {
            // ON CONFLICT DO NOTHING makes recording a machine the account already has a success.
            return c.run("INSERT INTO machines(account_id, machine_id, created) VALUES($1, $2, $3) "
                         "ON CONFLICT DO NOTHING",
                         {accountId, machineId, now}, e);
          },
          err)) {
    return true;
  }
  err = "Cannot record the machine: " + err;
  return false;
}

}  // namespace vxa
