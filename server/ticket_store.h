#pragma once
// Upload tickets (from publishFile) and download request identifiers (from
// retrieveFile). Each is a random 32-character text, valid once and for
// ticketSeconds; taking it removes it.
//
// What a store holds is bounded whatever the callers do: each session has
// at most kPerSession live tickets (a new one drops the session's oldest),
// the store at most kMaxTickets tickets and kMaxBytes bytes (a new one is
// then refused until some are taken or expire), and one ticket's texts
// (name, description, machine id, call password) at most kMaxTicketBytes.

#include <cstddef>
#include <cstdint>
#include <string>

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

class TicketStore {
 public:
  static constexpr std::size_t kTicketLength = 32;
  static constexpr std::size_t kPerSession = 32;
  static constexpr std::size_t kMaxTickets = 4096;
  static constexpr std::size_t kMaxTicketBytes = 8u << 10;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  // Bytes counted for a ticket besides its texts: identifier, session,
  // record and index entries.
  static constexpr std::size_t kEntryOverhead = 256;

  virtual ~TicketStore() = default;

  // A new ticket of session; id receives it. False with err when the
  // ticket is too large or the store is full.
  virtual bool addUpload(const std::string& session, UploadTicket ticket, int64_t now,
                         std::string& id, std::string& err) = 0;
  virtual bool addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                           std::string& id, std::string& err) = 0;
  // Removes and returns a live ticket; false when unknown, used or expired.
  virtual bool takeUpload(const std::string& id, int64_t now, UploadTicket& out) = 0;
  virtual bool takeDownload(const std::string& id, int64_t now, DownloadTicket& out) = 0;

  // What is held now, as counted against kMaxTickets and kMaxBytes.
  virtual std::size_t count() = 0;
  virtual std::size_t bytesHeld() = 0;

 protected:
  // The bytes a ticket counts for; false with err when it is too large.
  static bool measure(const std::string& session, const UploadTicket& ticket, std::size_t& bytes,
                      std::string& err);
  static bool measure(const std::string& session, const DownloadTicket& ticket,
                      std::size_t& bytes, std::string& err);
  static constexpr const char* kFullText =
      "Too many transfers are waiting on this server; try again in a few minutes";
};

}  // namespace vxa
