/*
 * Sizes a ticket as kEntryOverhead plus the session identifier and its texts, and refuses one over
 * kMaxTicketBytes.
 */
#include "server/ticket_store.h"

namespace vxa {

namespace {

bool checkSize(const std::string& session, std::size_t texts, std::size_t& bytes,
               std::string& err) {
  // Example: a 32-byte session and 500 bytes of text count 256 + 32 + 500 = 788 bytes, well under
  // 8192.
  bytes = TicketStore::kEntryOverhead + session.size() + texts;
  if (bytes <= TicketStore::kMaxTicketBytes) return true;
  // The message names only the texts, not the overhead.
  err = "The transfer request is too large (" + std::to_string(texts) + " bytes of text)";
  return false;
}

}  // namespace

bool TicketStore::measure(const std::string& session, const UploadTicket& t, std::size_t& bytes,
                          std::string& err) {
  return checkSize(session,
                   t.target.machineId.size() + t.target.name.size() + t.target.description.size() +
                       t.scrambleKey.size(),
                   bytes, err);
}

bool TicketStore::measure(const std::string& session, const DownloadTicket& t,
                          std::size_t& bytes, std::string& err) {
  return checkSize(session, t.machineId.size() + t.scrambleKey.size(), bytes, err);
}

}  // namespace vxa
