#pragma once
// Upload tickets (from publishFile) and download request identifiers (from
// retrieveFile), held in memory. Each is a random 32-character text, valid
// once and for ticketSeconds; taking it removes it. A restart forgets them:
// a client asks for a new one with its next call.
//
// What the book holds is bounded whatever the callers do: each session has
// at most kPerSession live tickets (a new one drops the session's oldest),
// the book at most kMaxTickets tickets and kMaxBytes bytes (a new one is
// then refused until some are taken or expire), and one ticket's texts
// (name, description, machine id, call password) at most kMaxTicketBytes.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "server/node_store.h"

namespace vxa {

struct UploadTicket {
  PublishTarget target;
  std::string scrambleKey;  // the call password when the call was encrypted
};

struct DownloadTicket {
  int64_t accountId = 0;
  std::string machineId;
  int32_t fid = 0;
  int32_t version = 0;  // resolved when the request identifier was issued
  std::string scrambleKey;
};

class TicketBook {
 public:
  static constexpr std::size_t kTicketLength = 32;
  static constexpr std::size_t kPerSession = 32;
  static constexpr std::size_t kMaxTickets = 4096;
  static constexpr std::size_t kMaxTicketBytes = 8u << 10;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  // Bytes counted for a ticket besides its texts: identifier, session,
  // record and map entries.
  static constexpr std::size_t kEntryOverhead = 256;

  explicit TicketBook(int64_t ticketSeconds) : ticketSeconds_(ticketSeconds) {}

  // A new ticket of session; id receives it. False with err when the
  // ticket is too large or the book is full.
  bool addUpload(const std::string& session, UploadTicket ticket, int64_t now, std::string& id,
                 std::string& err);
  bool addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                   std::string& id, std::string& err);
  // Removes and returns a live ticket; false when unknown, used or expired.
  bool takeUpload(const std::string& id, int64_t now, UploadTicket& out);
  bool takeDownload(const std::string& id, int64_t now, DownloadTicket& out);

  // What is held now, as counted against kMaxTickets and kMaxBytes.
  std::size_t count();
  std::size_t bytesHeld();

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
