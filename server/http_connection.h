#pragma once
// One client connection of the HTTP listener, from accept to close: the TLS
// handshake (when serving TLS), the request head, the body, the answer, and
// a last phase that waits for the client to close.
//
// The connection only does non-blocking I/O and never waits. What needs the
// disk or the database (a complete small request, one block of an upload or
// of a download, the end of an upload) becomes a task for a worker thread;
// the connection does nothing else until that task is done. A login waits
// for its password check on a login thread instead. Every phase has
// a deadline and bodies and answers a minimum rate, so a slow or silent
// client holds a connection slot for a bounded time and never a worker.
//
// After the answer the server ends its sending side and reads (and drops)
// what the client still sends, for at most lingerSeconds: a client that is
// still writing a refused body can read the answer, and a download counts
// as held only when the client then closes cleanly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/body_budget.h"
#include "server/servlet_router.h"
#include "server/socket_transport.h"

namespace vxa {

using SteadyTime = std::chrono::steady_clock::time_point;

class HttpConnection {
 public:
  // What the connection waits for after advance(). kLogin: a login's
  // password check, which runs on a login thread from loginCheckAt() on.
  enum class Wait { kReadable, kWritable, kWork, kLogin, kClose };

  HttpConnection(std::unique_ptr<SocketTransport> transport, std::string address,
                 ServletRouter& router, BodyBudget& budget, SteadyTime now);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  int fd() const { return transport_->fd(); }
  const std::string& address() const { return address_; }

  // Moves the exchange on as far as it goes without waiting.
  Wait advance(SteadyTime now);
  // After kWork: the task for a worker thread. Call workDone(), then
  // advance(), on the listener's thread once it ran.
  std::function<void()> takeTask();
  void workDone(SteadyTime now);
  // After kLogin: when the check may run, and the check itself, or the
  // refusal when no login thread can take it. One of the two runs, then
  // workDone() and advance() as after kWork.
  SteadyTime loginCheckAt() const { return login_->checkAt(); }
  void finishLogin();
  void refuseLogin();
  // The task ended without finishing its work (out of memory): the
  // connection closes.
  void workFailed();
  // True when the phase's deadline passed or the client moves bytes slower
  // than the minimum rate; the connection is then closed.
  bool overdue(SteadyTime now);
  // Work to do once the connection is closed: telling a download's source
  // that the client took it all. Empty unless the exchange ended cleanly.
  std::function<void()> takeAfterClose();

 private:
  enum class State { kHandshake, kHead, kBody, kAnswer, kLinger };
  using Step = std::optional<Wait>;  // empty: go on

  Step readHead(SteadyTime now);
  void takeHead(const HttpRequestHead& head, std::string rest, SteadyTime now);
  Step readBody(SteadyTime now);
  Step writeAnswer(SteadyTime now);
  Step readLinger();
  // The worker tasks.
  void answerSmallRequest();
  void answerLogin(const std::function<std::string()>& text);
  void feedUpload();
  void readStreamBlock();

  void startAnswer(HttpAnswer answer, uint64_t drainBytes, SteadyTime now);
  void startLinger(SteadyTime now);
  void startPhase(SteadyTime deadline, bool rateChecked, SteadyTime now);
  // Bytes the client must move in the coming rate window: the minimum
  // rate's share, or what is left when that is less.
  uint64_t windowRequirement() const;
  Step waitFor(const IoResult& r) const;
  std::chrono::seconds secondsAtMinimumRate(uint64_t bytes) const;
  void releaseBudget();

  std::unique_ptr<SocketTransport> transport_;
  std::string address_;
  ServletRouter& router_;
  const ServerConfig& config_;
  BodyBudget& budget_;
  State state_;
  SteadyTime accepted_;

  // Deadline and minimum rate of the current phase.
  SteadyTime deadline_;
  bool rateChecked_ = false;
  SteadyTime windowStart_;
  uint64_t windowBytes_ = 0;
  uint64_t windowNeed_ = 0;
  SteadyTime workStarted_;

  std::string head_;
  HeadScan headScan_;
  std::string path_;
  std::string interim_;  // "100 Continue" still to send
  bool upload_ = false;
  uint64_t length_ = 0;    // announced body length
  uint64_t received_ = 0;  // body bytes read so far
  uint64_t reserved_ = 0;  // taken from the body budget
  std::string body_;       // a small request's body, or the upload block to feed
  std::unique_ptr<UploadReceiver> receiver_;
  bool ticketFed_ = false;

  std::function<void()> task_;
  std::shared_ptr<PendingLogin> login_;
  bool answerReady_ = false;
  bool refusedEarly_ = false;
  HttpAnswer answer_;
  std::string out_;
  std::size_t outAt_ = 0;
  uint64_t streamOffset_ = 0;
  bool broken_ = false;

  uint64_t drainLeft_ = 0;
  bool cleanClose_ = false;
};

}  // namespace vxa
