#pragma once
// Login sessions, whatever database holds them: any server process that
// shares the database answers the calls of any session. A session expires
// sessionSeconds after its last use (sliding); its stored expiry is moved
// on at most once a minute, so that a busy session does not write on every
// call.

#include <cstdint>
#include <string>

namespace vxa {

struct SessionRecord {
  std::string id;
  int64_t accountId = 0;
  std::string machineId;
  int64_t expires = 0;
};

class SessionStore {
 public:
  explicit SessionStore(int64_t sessionSeconds) : sessionSeconds_(sessionSeconds) {}
  virtual ~SessionStore() = default;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // New session for account and machine; expired sessions are purged.
  virtual bool openSession(int64_t accountId, const std::string& machineId, int64_t now,
                           SessionRecord& out, std::string& err) = 0;
  // A live session, whose expiry moves on (sliding); false when unknown or
  // expired.
  virtual bool useSession(const std::string& id, int64_t now, SessionRecord& out) = 0;
  virtual void closeSession(const std::string& id) = 0;

 protected:
  // The expiry that a session used at now gets, or none (0) when the stored
  // one is recent enough to be kept.
  int64_t refreshedExpiry(int64_t stored, int64_t now) const {
    return stored - now < sessionSeconds_ - kRefreshSlack ? now + sessionSeconds_ : 0;
  }
  int64_t sessionSeconds() const { return sessionSeconds_; }

 private:
  static constexpr int64_t kRefreshSlack = 60;
  int64_t sessionSeconds_;
};

}  // namespace vxa
