#pragma once
// One libpq connection to PostgreSQL, with its statements prepared on first
// use and kept for the connection's life. Not for use by two threads at
// once: PgPool hands each connection to one caller at a time.

#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxa {

// A statement parameter: text, raw bytes (sent in binary, for BYTEA) or
// NULL.
struct PgParam {
  PgParam(const std::string& text) : value(text) {}           // NOLINT: implicit on purpose
  PgParam(const char* text) : value(std::string(text)) {}     // NOLINT
  PgParam(int64_t number) : value(std::to_string(number)) {}  // NOLINT
  PgParam(int32_t number) : value(std::to_string(number)) {}  // NOLINT
  PgParam(std::nullopt_t) {}                                  // NOLINT
  static PgParam bytes(const std::string& raw) {
    PgParam p(raw);
    p.binary = true;
    return p;
  }

  std::optional<std::string> value;
  bool binary = false;
};

// The rows of one statement, in text form.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(PGresult* result) : result_(result) {}

  int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string text(int row, int column) const;
  int64_t integer(int row, int column) const;
  // A BYTEA column selected as encode(column, 'hex').
  std::string hexBytes(int row, int column) const;

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Clear> result_;
};

class PgConnection {
 public:
  bool open(const std::string& url, std::string& err);
  bool isOpen() const { return conn_ != nullptr && PQstatus(conn_.get()) == CONNECTION_OK; }

  // Runs sql (placeholders $1, $2, ...) with params, prepared on its first
  // use on this connection. False with err set (and sqlState() telling
  // why) when the statement fails.
  bool run(const std::string& sql, const std::vector<PgParam>& params, PgResult& out,
           std::string& err);
  bool run(const std::string& sql, const std::vector<PgParam>& params, std::string& err) {
    PgResult ignored;
    return run(sql, params, ignored, err);
  }
  // Runs one or more statements without parameters (schema, BEGIN, COMMIT).
  bool exec(const std::string& sql, std::string& err);

  // The SQLSTATE of the last failed statement ("" after a success).
  const std::string& sqlState() const { return state_; }
  // Whether the last failure was a serialisation failure or a deadlock, or
  // a unique key that a concurrent transaction took first: the transaction
  // may succeed when run again (and then sees the other's row).
  bool retryable() const { return state_ == "40001" || state_ == "40P01" || state_ == "23505"; }

 private:
  // Takes result; true when it tells of success, else err and sqlState().
  bool check(PGresult* result, std::string& err);

  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Finish> conn_;
  std::map<std::string, std::string> prepared_;  // SQL text -> statement name
  std::string state_;
};

}  // namespace vxa
