/*
 * Keeps upload and download tickets as rows of a shared tickets table. addUpload and addDownload
 * measure the ticket and build a parameterised INSERT, which add runs with a fresh random
 * identifier as $1. Inside a transaction that first takes an advisory lock, add purges expired
 * rows, drops the session's oldest tickets and checks the global count and byte bounds before
 * inserting. takeUpload and takeDownload call take, which deletes the row of the right kind in one
 * statement and accepts it only if it has not expired. count and bytesHeld run an aggregate
 * through total.
 */
#include "server/pg_ticket_store.h"

#include "server/random_token.h"

namespace vxa {

namespace {

// Any number; every process takes the same one to add a ticket.
constexpr const char* kAddLock = "SELECT pg_advisory_xact_lock(7385210462)";

// takeUpload and takeDownload read these columns by index (0 account_id through 8 version, 9 the
// key, 10 expires), so reordering this list breaks them. The key comes back as hex text, which
// hexBytes turns into bytes.
const char kTakeColumns[] =
    " RETURNING account_id, machine_id, new_version, fid, parent_fid, name, description, "
    "replace_existing, version, encode(scramble_key, 'hex'), expires";

// Booleans are sent as the text "true" or "false".
PgParam flag(bool value) { return PgParam(value ? "true" : "false"); }
// PostgreSQL writes a boolean as "t" or "f" in text form, so only "t" reads as true.
bool flagOf(const PgResult& r, int column) { return r.text(0, column) == "t"; }

}  // namespace

bool PgTicketStore::add(const std::string& session, std::size_t bytes, int64_t now,
                        const std::string& insert, std::vector<PgParam> params, std::string& id,
                        std::string& err) {
  // The identifier is drawn before the transaction starts and is written back to the caller
  // through id.
  id = randomToken(kTicketLength);
  // Putting the identifier first makes it $1 and shifts the caller's values to $2 onward, which is
  // why both INSERT texts bind session as $2.
  params.insert(params.begin(), id);
  bool full = false;
  const bool ok = pool_.transactAfterLock(
      [&](PgConnection& c, std::string& e) {
        full = false;
        PgResult own, held;
        // The lock serialises every adder, so the purge, the trim and the bound check all see the
        // same table. Rows expiring exactly at now count as expired, and the session's tickets
        // come back oldest first.
        if (!c.exec(kAddLock, e) || !c.run("DELETE FROM tickets WHERE expires <= $1", {now}, e) ||
            !c.run("SELECT id FROM tickets WHERE session = $1 ORDER BY issued", {session}, own, e)) {
          return false;
        }
        // The session's oldest tickets make room for the new one.
        for (int r = 0; r + static_cast<int>(kPerSession) <= own.rows(); ++r) {
          // With kPerSession = 4 and 5 rows, r = 0 and r = 1 pass the test and are deleted,
          // leaving 3 rows, so the new ticket makes 4.
          if (!c.run("DELETE FROM tickets WHERE id = $1", {own.text(r, 0)}, e)) return false;
        }
        // The totals are taken after the purge and the trim. COALESCE gives 0 instead of NULL for
        // an empty table.
        if (!c.run("SELECT COUNT(*), COALESCE(SUM(bytes), 0) FROM tickets", {}, held, e)) return false;
        // The table is full when the count is already at kMaxTickets or when the new bytes would
        // pass kMaxBytes. Reaching kMaxBytes exactly is still allowed.
        if (held.integer(0, 0) >= static_cast<int64_t>(kMaxTickets) ||
            held.integer(0, 1) + static_cast<int64_t>(bytes) > static_cast<int64_t>(kMaxBytes)) {
          full = true;
          return false;
        }
        return c.run(insert, params, e);
      },
      err);
  // A bound refusal reports kFullText in place of whatever err holds; any other failure keeps the
  // database message behind a prefix.
  if (full) {
    err = kFullText;
  } else if (!ok) {
    err = "Cannot store the transfer request: " + err;
  }
  return ok;
}

bool PgTicketStore::addUpload(const std::string& session, UploadTicket ticket, int64_t now,
                              std::string& id, std::string& err) {
  std::size_t bytes = 0;
  // When the ticket cannot be measured, the call returns with measure's error before any database
  // work.
  if (!measure(session, ticket, bytes, err)) return false;
  const PublishTarget& t = ticket.target;
  // These values are bound to $3 through $13. The expiry is now plus ticketSeconds_: for example,
  // now 1000 with 120 seconds gives 1120.
  return add(session, bytes, now,
             "INSERT INTO tickets(id, session, upload, account_id, machine_id, new_version, fid, "
             "parent_fid, name, description, replace_existing, scramble_key, bytes, expires) "
             "VALUES($1, $2, TRUE, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
             {session, t.accountId, t.machineId, flag(t.newVersion), t.fid, t.parentFid, t.name,
              t.description, flag(t.replaceExisting), PgParam::bytes(ticket.scrambleKey),
              static_cast<int64_t>(bytes), now + ticketSeconds_},
             id, err);
}

bool PgTicketStore::addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                                std::string& id, std::string& err) {
  std::size_t bytes = 0;
  if (!measure(session, ticket, bytes, err)) return false;
  return add(session, bytes, now,
             "INSERT INTO tickets(id, session, upload, account_id, machine_id, fid, version, "
             "scramble_key, bytes, expires) VALUES($1, $2, FALSE, $3, $4, $5, $6, $7, $8, $9)",
             {session, ticket.accountId, ticket.machineId, ticket.fid, ticket.version,
              PgParam::bytes(ticket.scrambleKey), static_cast<int64_t>(bytes), now + ticketSeconds_},
             id, err);
}

// Because DELETE ... RETURNING removes and reads the row in one statement, only one taker receives
// a given ticket. The upload test keeps an upload id from being taken as a download. An expired
// row is still deleted but refused: expires 1120 at now 1120 fails the strict test, which matches
// the purge in add.
bool PgTicketStore::take(const std::string& id, bool upload, int64_t now, PgResult& row) {
  std::string err;
  return pool_.direct(
             [&](PgConnection& c, std::string& e) {
               return c.run(std::string("DELETE FROM tickets WHERE id = $1 AND upload = $2") +
                                kTakeColumns,
                            {id, flag(upload)}, row, e);
             },
             err) &&
         row.rows() == 1 && row.integer(0, 10) > now;
}

// Column 8 is not used for an upload.
bool PgTicketStore::takeUpload(const std::string& id, int64_t now, UploadTicket& out) {
  PgResult row;
  if (!take(id, true, now, row)) return false;
  PublishTarget& t = out.target;
  t.accountId = row.integer(0, 0);
  t.machineId = row.text(0, 1);
  t.newVersion = flagOf(row, 2);
  t.fid = static_cast<int32_t>(row.integer(0, 3));
  t.parentFid = static_cast<int32_t>(row.integer(0, 4));
  t.name = row.text(0, 5);
  t.description = row.text(0, 6);
  t.replaceExisting = flagOf(row, 7);
  out.scrambleKey = row.hexBytes(0, 9);
  return true;
}

// A download uses only columns 0, 1, 3, 8 and 9.
bool PgTicketStore::takeDownload(const std::string& id, int64_t now, DownloadTicket& out) {
  PgResult row;
  if (!take(id, false, now, row)) return false;
  out.accountId = row.integer(0, 0);
  out.machineId = row.text(0, 1);
  out.fid = static_cast<int32_t>(row.integer(0, 3));
  out.version = static_cast<int32_t>(row.integer(0, 8));
  out.scrambleKey = row.hexBytes(0, 9);
  return true;
}

// A failed query or a result without exactly one row yields 0.
std::size_t PgTicketStore::total(const char* sql) {
  std::string err;
  PgResult rows;
  if (!pool_.direct([&](PgConnection& c, std::string& e) { return c.run(sql, {}, rows, e); }, err) ||
      rows.rows() != 1) {
    return 0;
  }
  return static_cast<std::size_t>(rows.integer(0, 0));
}

std::size_t PgTicketStore::count() { return total("SELECT COUNT(*) FROM tickets"); }

std::size_t PgTicketStore::bytesHeld() { return total("SELECT COALESCE(SUM(bytes), 0) FROM tickets"); }

}  // namespace vxa
