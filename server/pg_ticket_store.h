#pragma once
// Tickets in a PostgreSQL database, so that a client may take its ticket
// to any server process sharing the database. Tickets are added one at a
// time (an advisory lock), so that the bounds hold across processes; taking
// one is a single statement that removes it.

#include "server/pg_pool.h"
#include "server/ticket_store.h"

namespace vxa {

class PgTicketStore : public TicketStore {
 public:
  PgTicketStore(PgPool& pool, int64_t ticketSeconds) : pool_(pool), ticketSeconds_(ticketSeconds) {}

  bool addUpload(const std::string& session, UploadTicket ticket, int64_t now, std::string& id,
                 std::string& err) override;
  bool addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                   std::string& id, std::string& err) override;
  bool takeUpload(const std::string& id, int64_t now, UploadTicket& out) override;
  bool takeDownload(const std::string& id, int64_t now, DownloadTicket& out) override;

  std::size_t count() override;
  std::size_t bytesHeld() override;

 private:
  // Inserts the row that insert describes (with the identifier as $1)
  // once the bounds allow it.
  bool add(const std::string& session, std::size_t bytes, int64_t now, const std::string& insert,
           std::vector<PgParam> params, std::string& id, std::string& err);
  // Removes the ticket id of the kind and returns its row.
  bool take(const std::string& id, bool upload, int64_t now, PgResult& row);
  std::size_t total(const char* sql);

  PgPool& pool_;
  int64_t ticketSeconds_;
};

}  // namespace vxa
