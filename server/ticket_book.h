#pragma once
// Upload tickets (from publishFile) and download request identifiers (from
// retrieveFile), held in memory. Each is a random 32-character text, valid
// once and for ticketSeconds; taking it removes it. A restart forgets them:
// a client asks for a new one with its next call.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "server/node_store.h"

namespace vxa {

struct UploadTicket {
  PublishTarget target;
  std::string scrambleKey;  // the call password when the call was encrypted
  int64_t expires = 0;
};

struct DownloadTicket {
  int64_t accountId = 0;
  std::string machineId;
  int32_t fid = 0;
  int32_t version = 0;  // resolved when the request identifier was issued
  std::string scrambleKey;
  int64_t expires = 0;
};

class TicketBook {
 public:
  static constexpr std::size_t kTicketLength = 32;

  explicit TicketBook(int64_t ticketSeconds) : ticketSeconds_(ticketSeconds) {}

  std::string addUpload(UploadTicket ticket, int64_t now);
  std::string addDownload(DownloadTicket ticket, int64_t now);
  // Removes and returns a live ticket; false when unknown, used or expired.
  bool takeUpload(const std::string& id, int64_t now, UploadTicket& out);
  bool takeDownload(const std::string& id, int64_t now, DownloadTicket& out);

 private:
  void purge(int64_t now);
  template <typename Map, typename Ticket>
  std::string add(Map& map, Ticket ticket, int64_t now);

  int64_t ticketSeconds_;
  std::mutex mutex_;
  std::map<std::string, UploadTicket> uploads_;
  std::map<std::string, DownloadTicket> downloads_;
};

}  // namespace vxa
