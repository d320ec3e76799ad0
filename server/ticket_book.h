#pragma once
// Tickets held in the memory of the one process that serves a data folder
// with the SQLite metadata. A restart forgets them: a client asks for a new
// one with its next call.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "server/ticket_store.h"

namespace vxa {

class TicketBook : public TicketStore {
 public:
  explicit TicketBook(int64_t ticketSeconds) : ticketSeconds_(ticketSeconds) {}

  bool addUpload(const std::string& session, UploadTicket ticket, int64_t now, std::string& id,
                 std::string& err) override;
  bool addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                   std::string& id, std::string& err) override;
  bool takeUpload(const std::string& id, int64_t now, UploadTicket& out) override;
  bool takeDownload(const std::string& id, int64_t now, DownloadTicket& out) override;

  std::size_t count() override;
  std::size_t bytesHeld() override;

 private:
  using Ticket = std::variant<UploadTicket, DownloadTicket>;
  struct Entry {
    Ticket ticket;
    std::string session;
    int64_t expires = 0;
    std::size_t bytes = 0;
  };

  bool add(const std::string& session, Ticket ticket, int64_t now, std::string& id,
           std::string& err);
  template <typename T>
  bool take(const std::string& id, int64_t now, T& out);
  void erase(std::map<std::string, Entry>::iterator it);
  void purge(int64_t now);

  int64_t ticketSeconds_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  // Each session's live tickets, oldest first.
  std::map<std::string, std::deque<std::string>> bySession_;
  std::size_t bytes_ = 0;
};

}  // namespace vxa
