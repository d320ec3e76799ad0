/*
 * Throttles logins per hashed login id and per hashed client address, all under one mutex. admit
 * finds each side's live record, sets the check time to the latest nextTurn among throttled
 * records, and moves those turns on. failed and succeeded then grow or drop the records. Expired
 * records are pruned when they are looked up, and also on insertion into a full side.
 */
#include "server/login_throttle.h"

#include <cryptopp/sha.h>

#include <algorithm>

namespace vxa {

namespace {

// A fixed-size key however long the login id a client sends.
std::string digestOf(const std::string& text) {
  CryptoPP::SHA256 sha;
  std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
  sha.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                      reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return digest;
}

// Failures counted beyond this change nothing (the delay is long capped).
constexpr int kFailureCeiling = 1000;

}  // namespace

// Each setting is clamped: the first delay to at least 1 ms, the maximum to no less than the
// configured first delay, and the record count and both thresholds to at least one.
LoginThrottle::LoginThrottle(const ServerConfig& config)
    : firstDelay_(std::max<int64_t>(config.throttleFirstDelayMs, 1)),
      maxDelay_(std::max<int64_t>(config.throttleMaxDelayMs, config.throttleFirstDelayMs)),
      window_(config.throttleWindowSeconds),
      maxRecords_(std::max<std::size_t>(config.throttleRecords, 1)) {
  logins_.after = std::max(config.throttleLoginAfter, 1);
  addresses_.after = std::max(config.throttleAddressAfter, 1);
}

// Example with after 3, a first delay of 500 ms and a maximum of 4 s: 2 failures give 0, 3 give
// 500 ms, 5 give 2 s, and 10 stop doubling at 4 s.
std::chrono::milliseconds LoginThrottle::delayAfter(int failures, int after) const {
  if (failures < after) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = firstDelay_;
  for (int i = after; i < failures && delay < maxDelay_; ++i) delay *= 2;
  return std::min(delay, maxDelay_);
}

LoginThrottle::Record* LoginThrottle::find(Side& side, const std::string& key, Time now) {
  auto it = side.records.find(key);
  if (it == side.records.end()) return nullptr;
  // A record goes only when it is idle past the window and its turn has passed, so a taken turn is
  // never forgotten early.
  if (now - it->second.lastFailure > window_ && now >= it->second.nextTurn) {
    side.records.erase(it);
    return nullptr;
  }
  return &it->second;
}

LoginThrottle::Record& LoginThrottle::insert(Side& side, const std::string& key, Time now) {
  // Eviction happens only when a new key meets a full side. Expired records go first, then, if the
  // side is still full, the one with the oldest failure.
  if (side.records.size() >= maxRecords_ && side.records.count(key) == 0) {
    std::erase_if(side.records, [&](const auto& entry) {
      return now - entry.second.lastFailure > window_ && now >= entry.second.nextTurn;
    });
    if (side.records.size() >= maxRecords_) {
      auto stalest = std::min_element(side.records.begin(), side.records.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
      });
      side.records.erase(stalest);
    }
  }
  // operator[] creates a zeroed record for a new key.
  return side.records[key];
}

LoginThrottle::Admission LoginThrottle::admit(const std::string& login, const std::string& address,
                                              Time now) {
  std::lock_guard<std::mutex> guard(mutex_);
  Record* throttled[2] = {nullptr, nullptr};
  Side* sides[2] = {&logins_, &addresses_};
  // An empty address gets an empty key and is never throttled.
  const std::string keys[2] = {digestOf(login), address.empty() ? std::string() : digestOf(address)};
  Admission a;
  a.checkAt = now;
  for (int i = 0; i < 2; ++i) {
    if (keys[i].empty()) continue;
    Record* r = find(*sides[i], keys[i], now);
    // Below the threshold, a record imposes no turn.
    if (r == nullptr || r->failures < sides[i]->after) continue;
    throttled[i] = r;
    a.checkAt = std::max(a.checkAt, r->nextTurn);
  }
  // Example: with a 4 s maximum and a turn 5 s ahead, the attempt is refused and no turn is taken.
  if (a.checkAt - now > maxDelay_) {
    a.refused = true;
    return a;
  }
  // The turn is taken: an attempt arriving meanwhile comes one delay later.
  for (int i = 0; i < 2; ++i) {
    if (throttled[i] == nullptr) continue;
    // Moving each throttled side one delay past this check spaces out parallel attempts.
    throttled[i]->nextTurn = a.checkAt + delayAfter(throttled[i]->failures, sides[i]->after);
  }
  return a;
}

void LoginThrottle::recordFailure(Side& side, const std::string& key, Time now) {
  Record* found = find(side, key, now);
  Record& r = found != nullptr ? *found : insert(side, key, now);
  // A failure after a gap longer than the window restarts the count.
  if (r.failures > 0 && now - r.lastFailure > window_) r.failures = 0;
  r.failures = std::min(r.failures + 1, kFailureCeiling);
  r.lastFailure = now;
  // std::max keeps a turn already taken by admit from moving earlier.
  if (r.failures >= side.after) r.nextTurn = std::max(r.nextTurn, now + delayAfter(r.failures, side.after));
}

void LoginThrottle::failed(const std::string& login, const std::string& address, Time now) {
  std::lock_guard<std::mutex> guard(mutex_);
  recordFailure(logins_, digestOf(login), now);
  if (!address.empty()) recordFailure(addresses_, digestOf(address), now);
}

void LoginThrottle::succeeded(const std::string& login, const std::string& address) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Both records are removed entirely, including any turn that was taken.
  logins_.records.erase(digestOf(login));
  if (!address.empty()) addresses_.records.erase(digestOf(address));
}

}  // namespace vxa
