/*
 * Wraps libpq so that each call ends as a bool, an error text and a stored SQLSTATE. exec and run
 * both pass failed results to check; run instead moves a successful result into the caller's
 * PgResult. run prepares each distinct SQL text once per connection and afterwards executes it by
 * name. open forgets earlier names, because a new connection knows none of them.
 */
#include "server/pg_connection.h"

#include <cstdlib>

#include "update/signature/hex_text.h"

namespace vxa {

std::string PgResult::text(int row, int column) const {
  const char* value = PQgetvalue(result_.get(), row, column);
  // The length comes from PQgetlength, so values containing zero bytes are copied whole.
  return std::string(value, static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t PgResult::integer(int row, int column) const {
  // NULL reads as 0, and other text is parsed as base-10 digits.
  if (isNull(row, column)) return 0;
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

std::string PgResult::hexBytes(int row, int column) const {
  std::string out;
  // Text that is not valid hex gives an empty string rather than an error.
  return fromHex(text(row, column), out) ? out : std::string();
}

bool PgConnection::open(const std::string& url, std::string& err) {
  conn_.reset(PQconnectdb(url.c_str()));
  prepared_.clear();
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    err = "cannot connect to the database: " +
          std::string(conn_ ? PQerrorMessage(conn_.get()) : "out of memory");
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // Dropping the failed handle makes run and exec report "no database connection" instead of
    // using it.
    conn_.reset();
    return false;
  }
  // Notices (such as "relation already exists, skipping") are not for the
  // server's output.
  PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
  return true;
}

bool PgConnection::check(PGresult* raw, std::string& err) {
  // owner frees the result on every path out of check.
  PgResult owner(raw);
  const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    state_.clear();
    return true;
  }
  // No SQLSTATE: the connection itself failed.
  const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
  // A fallback SQLSTATE keeps sqlState() non-empty after every failure. Callers use that to tell
  // database failures from their own refusals.
  state_ = state ? state : "08006";
  err = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_.get());
  while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
  return false;
}

bool PgConnection::exec(const std::string& sql, std::string& err) {
  if (!conn_) {
    state_ = "08003";
    err = "no database connection";
    return false;
  }
  return check(PQexec(conn_.get(), sql.c_str()), err);
}

bool PgConnection::run(const std::string& sql, const std::vector<PgParam>& params,
                       PgResult& out, std::string& err) {
  if (!conn_) {
    state_ = "08003";
    err = "no database connection";
    return false;
  }
  auto known = prepared_.find(sql);
  if (known == prepared_.end()) {
    // Names follow the map's size, so the first statement prepared is s1 and the next s2. A failed
    // prepare is not recorded, and its name is reused by the next attempt.
    const std::string name = "s" + std::to_string(prepared_.size() + 1);
    if (!check(PQprepare(conn_.get(), name.c_str(), sql.c_str(), 0, nullptr), err)) {
      return false;
    }
    known = prepared_.emplace(sql, name).first;
  }
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const PgParam& p : params) {
    // A null pointer sends SQL NULL. Lengths and binary formats matter only for the byte
    // parameters made by PgParam::bytes.
    values.push_back(p.value ? p.value->data() : nullptr);
    lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
    formats.push_back(p.binary ? 1 : 0);
  }
  // The last argument asks for results in text form, which is what PgResult reads.
  PGresult* raw = PQexecPrepared(conn_.get(), known->second.c_str(), static_cast<int>(params.size()),
                                 values.data(), lengths.data(), formats.data(), 0);
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    state_.clear();
    // On success the result moves to out; on failure check takes it and frees it.
    out = PgResult(raw);
    return true;
  }
  return check(raw, err);
}

}  // namespace vxa
