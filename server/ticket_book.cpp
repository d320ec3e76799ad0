#include "server/ticket_book.h"

#include "server/random_token.h"

namespace vxa {

namespace {

template <typename Map>
void dropExpired(Map& map, int64_t now) {
  for (auto it = map.begin(); it != map.end();) {
    it = it->second.expires <= now ? map.erase(it) : std::next(it);
  }
}

template <typename Map, typename Ticket>
bool take(Map& map, const std::string& id, int64_t now, Ticket& out) {
  auto it = map.find(id);
  if (it == map.end()) return false;
  bool live = it->second.expires > now;
  if (live) out = std::move(it->second);
  map.erase(it);
  return live;
}

}  // namespace

void TicketBook::purge(int64_t now) {
  dropExpired(uploads_, now);
  dropExpired(downloads_, now);
}

template <typename Map, typename Ticket>
std::string TicketBook::add(Map& map, Ticket ticket, int64_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  purge(now);
  ticket.expires = now + ticketSeconds_;
  std::string id = randomToken(kTicketLength);
  map[id] = std::move(ticket);
  return id;
}

std::string TicketBook::addUpload(UploadTicket ticket, int64_t now) {
  return add(uploads_, std::move(ticket), now);
}

std::string TicketBook::addDownload(DownloadTicket ticket, int64_t now) {
  return add(downloads_, std::move(ticket), now);
}

bool TicketBook::takeUpload(const std::string& id, int64_t now, UploadTicket& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  return take(uploads_, id, now, out);
}

bool TicketBook::takeDownload(const std::string& id, int64_t now, DownloadTicket& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  return take(downloads_, id, now, out);
}

}  // namespace vxa
