/*
 * Holds tickets in entries_ by identifier and in bySession_ per session, oldest first, with bytes_
 * the sum of their measured sizes, all under mutex_. Each identifier sits in both maps, and erase
 * keeps them paired. add measures the ticket outside the lock, purges expired entries, then
 * applies the per-session and store-wide limits. take removes any entry of the asked type, whether
 * live or not.
 */
#include "server/ticket_book.h"

#include <algorithm>

#include "server/random_token.h"

namespace vxa {

// Reads the session and the byte count before entries_.erase(it), which invalidates it; a session
// left with no identifiers loses its deque.
void TicketBook::erase(std::map<std::string, Entry>::iterator it) {
  auto session = bySession_.find(it->second.session);
  if (session != bySession_.end()) {
    std::deque<std::string>& ids = session->second;
    ids.erase(std::remove(ids.begin(), ids.end(), it->first), ids.end());
    if (ids.empty()) bySession_.erase(session);
  }
  bytes_ -= it->second.bytes;
  entries_.erase(it);
}

void TicketBook::purge(int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // next is taken first because erase invalidates it.
    auto next = std::next(it);
    if (it->second.expires <= now) erase(it);
    it = next;
  }
}

bool TicketBook::add(const std::string& session, Ticket ticket, int64_t now, std::string& id,
                     std::string& err) {
  std::size_t bytes = 0;
  if (!std::visit([&](const auto& t) { return measure(session, t, bytes, err); }, ticket)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  purge(now);
  auto own = bySession_.find(session);
  if (own != bySession_.end() && own->second.size() >= kPerSession) {
    // The session's front identifier is its oldest, so a 33rd ticket drops the first.
    erase(entries_.find(own->second.front()));
  }
  if (entries_.size() >= kMaxTickets || bytes_ + bytes > kMaxBytes) {
    err = kFullText;
    return false;
  }
  id = randomToken(kTicketLength);
  // Example: ticketSeconds_ 60 and now 1000 give expires 1060; take at 1059 succeeds, at 1060 it
  // fails.
  entries_[id] = Entry{std::move(ticket), session, now + ticketSeconds_, bytes};
  bySession_[session].push_back(id);
  bytes_ += bytes;
  return true;
}

template <typename T>
bool TicketBook::take(const std::string& id, int64_t now, T& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(id);
  // An identifier of the other ticket type stays in the book untouched.
  if (it == entries_.end() || !std::holds_alternative<T>(it->second.ticket)) return false;
  const bool live = it->second.expires > now;
  if (live) out = std::move(std::get<T>(it->second.ticket));
  erase(it);
  return live;
}

bool TicketBook::addUpload(const std::string& session, UploadTicket ticket, int64_t now,
                           std::string& id, std::string& err) {
  return add(session, std::move(ticket), now, id, err);
}

bool TicketBook::addDownload(const std::string& session, DownloadTicket ticket, int64_t now,
                             std::string& id, std::string& err) {
  return add(session, std::move(ticket), now, id, err);
}

bool TicketBook::takeUpload(const std::string& id, int64_t now, UploadTicket& out) {
  return take(id, now, out);
}

bool TicketBook::takeDownload(const std::string& id, int64_t now, DownloadTicket& out) {
  return take(id, now, out);
}

std::size_t TicketBook::count() {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

std::size_t TicketBook::bytesHeld() {
  std::lock_guard<std::mutex> guard(mutex_);
  return bytes_;
}

}  // namespace vxa
