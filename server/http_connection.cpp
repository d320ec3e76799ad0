/*
 * Drives one connection as a state machine: advance() repeatedly calls the step for the current
 * state (handshake, head, body, answer, linger), and each step either returns nothing to go on at
 * once or a Wait that hands control back to the listener. Work that must not run on the listener's
 * thread is stored in task_ and run elsewhere. Worker tasks report back through answer_,
 * answerReady_, refusedEarly_ and out_, which readBody and writeAnswer read on the next advance()
 * after workDone(). Each phase restarts the deadline and the rate window through startPhase. A
 * non-upload body's announced length is held from the shared budget until its answer is ready or
 * the connection is destroyed.
 */
#include "server/http_connection.h"

#include <algorithm>
#include <new>

namespace vxa {

namespace {

// One read from the socket: of a head, of a body.
constexpr std::size_t kHeadPiece = 8u << 10;
// 64 KiB per body read; readBody lowers it to what is left of the announced length and, for an
// upload, to the room left in the current 256 KiB block.
constexpr std::size_t kReadPiece = 64u << 10;
// Upload bytes handed to a worker at once.
constexpr std::size_t kUploadBlock = 256u << 10;
// Download bytes read from disk at once.
constexpr std::size_t kDownloadBlock = 256u << 10;
// After a refusal, at most this much of the body is read and dropped.
constexpr uint64_t kDiscardLimit = 64ull << 20;
// What a client that sent its whole request may still send after the answer.
constexpr uint64_t kLingerDrain = 1u << 20;

}  // namespace

// The head phase gets headSeconds from accept and no rate check, since no byte count is known yet.
HttpConnection::HttpConnection(std::unique_ptr<SocketTransport> transport, std::string address,
                               ServletRouter& router, BodyBudget& budget, SteadyTime now)
    : transport_(std::move(transport)),
      address_(std::move(address)),
      router_(router),
      config_(router.config()),
      budget_(budget),
      state_(State::kHandshake),
      accepted_(now) {
  startPhase(now + std::chrono::seconds(config_.headSeconds), false, now);
}

// Gives back a reservation still held, for example when the connection closes in the middle of a
// body.
HttpConnection::~HttpConnection() { releaseBudget(); }

// Zeroing reserved_ makes a second call, such as the destructor's after workDone already released,
// give back nothing.
void HttpConnection::releaseBudget() {
  if (reserved_ > 0) budget_.release(reserved_);
  reserved_ = 0;
}

// Whole seconds that bytes take at the minimum rate, with the rate floored at 1 to avoid dividing
// by zero. For example, 1,000,000 bytes at 50,000 per second gives 20 s.
std::chrono::seconds HttpConnection::secondsAtMinimumRate(uint64_t bytes) const {
  return std::chrono::seconds(bytes / std::max<uint64_t>(config_.minTransferRate, 1));
}

// Begins a new rate window at now with nothing counted, so bytes of the previous phase never count
// toward this one.
void HttpConnection::startPhase(SteadyTime deadline, bool rateChecked, SteadyTime now) {
  deadline_ = deadline;
  rateChecked_ = rateChecked;
  windowStart_ = now;
  windowBytes_ = 0;
  windowNeed_ = windowRequirement();
}

// In the body phase, what is left is the unread part of the announced length. In the answer phase,
// it is the unsent part of out_ plus the stream bytes not yet read. Other phases owe nothing.
// Example: with a rate of 10,000 and a 5 s window the cap is 50,000, and 3,000 bytes left gives
// 3,000.
uint64_t HttpConnection::windowRequirement() const {
  uint64_t left = 0;
  if (state_ == State::kBody) {
    left = length_ - received_;
  } else if (state_ == State::kAnswer) {
    left = (out_.size() - outAt_) + (answer_.stream ? answer_.stream->size - streamOffset_ : 0);
  }
  return std::min<uint64_t>(left, config_.minTransferRate *
                                      static_cast<uint64_t>(config_.rateWindowSeconds));
}

// Any status other than wanting to read or write, such as a closed peer or an error, ends the
// connection.
HttpConnection::Step HttpConnection::waitFor(const IoResult& r) const {
  switch (r.status) {
    case IoStatus::kWantRead: return Wait::kReadable;
    case IoStatus::kWantWrite: return Wait::kWritable;
    default: return Wait::kClose;
  }
}

// Loops so that a phase that finishes at once flows into the next in the same call. For example, a
// completed handshake goes straight on to reading the head. broken_ is set by a failed task or a
// failed stream read.
HttpConnection::Wait HttpConnection::advance(SteadyTime now) {
  if (broken_) return Wait::kClose;
  for (;;) {
    Step step;
    switch (state_) {
      case State::kHandshake: {
        IoResult r = transport_->handshake();
        if (r.status == IoStatus::kDone) {
          state_ = State::kHead;
        } else {
          step = waitFor(r);
        }
        break;
      }
      case State::kHead: step = readHead(now); break;
      case State::kBody: step = readBody(now); break;
      case State::kAnswer: step = writeAnswer(now); break;
      case State::kLinger: step = readLinger(); break;
    }
    if (step) {
      // Recorded so that workDone can move the deadlines by the time the task took.
      if (*step == Wait::kWork || *step == Wait::kLogin) workStarted_ = now;
      return *step;
    }
  }
}

HttpConnection::Step HttpConnection::readHead(SteadyTime now) {
  // Read through a small buffer: an idle connection holds no more than it
  // was sent.
  char piece[kHeadPiece];
  IoResult r = transport_->read(piece, sizeof piece);
  if (r.status != IoStatus::kDone) return waitFor(r);
  head_.append(piece, r.bytes);
  HttpRequestHead head;
  std::size_t headLength = 0;
  // headScan_ carries the parser's progress between reads, so a head arriving in several pieces is
  // not rescanned from the start.
  switch (parseRequestHead(head_, head, headLength, headScan_)) {
    // Going on loops back to read again, until the transport reports that it wants more input.
    case HeadStatus::kIncomplete: return std::nullopt;
    case HeadStatus::kMalformed:
      head_.clear();
      // A malformed head gets a 400, and up to kLingerDrain further bytes are read and dropped
      // while lingering.
      startAnswer(HttpAnswer::badRequest(), kLingerDrain, now);
      return std::nullopt;
    case HeadStatus::kComplete: break;
  }
  // Bytes read past the head are the start of the body.
  std::string rest = head_.substr(headLength);
  head_ = std::string();
  takeHead(head, std::move(rest), now);
  return std::nullopt;
}

void HttpConnection::takeHead(const HttpRequestHead& head, std::string rest, SteadyTime now) {
  // The interim answer is sent by readBody before the body is read. If the request is refused
  // first, startAnswer puts it ahead of the refusal.
  if (const std::string* expect = head.find("Expect"); expect != nullptr && *expect == "100-continue") {
    interim_ = kContinueAnswer;
  }
  path_ = head.path;
  Screening s = router_.screen(head);
  // Body bytes still to come. Example: an announced 1,000 with 300 already read gives 700; a rest
  // longer than the length gives 0.
  const uint64_t unread = s.length - std::min<uint64_t>(s.length, rest.size());
  if (s.kind == Screening::Kind::kRefused) {
    // A refused request with a body has at most 64 MiB of it drained. One without a body gets the
    // 1 MiB linger allowance.
    startAnswer(std::move(s.answer), s.length > 0 ? std::min(unread, kDiscardLimit) : kLingerDrain,
                now);
    return;
  }
  length_ = s.length;
  upload_ = s.kind == Screening::Kind::kUpload;
  // An upload is handed to its receiver block by block and takes no budget. Any other body is
  // buffered whole, so its full announced length must fit in the shared budget, or the server-busy
  // refusal is sent.
  if (upload_) {
    receiver_ = router_.newUpload(length_);
  } else if (!budget_.reserve(length_)) {
    startAnswer(ServletRouter::refusal(path_, kServerBusy), std::min(unread, kDiscardLimit), now);
    return;
  } else {
    reserved_ = length_;
  }
  // Bytes beyond the announced length are dropped.
  if (rest.size() > length_) rest.resize(length_);
  received_ = rest.size();
  body_ = std::move(rest);
  state_ = State::kBody;
  // The body deadline counts from accept: requestSeconds plus the body's time at the minimum rate.
  startPhase(accepted_ + std::chrono::seconds(config_.requestSeconds) + secondsAtMinimumRate(length_),
             true, now);
}

// The order matters. A ready answer is taken first, a pending login waits next, and "100 Continue"
// is sent before any more body is read.
HttpConnection::Step HttpConnection::readBody(SteadyTime now) {
  if (answerReady_) {
    const uint64_t unread = length_ - received_;
    startAnswer(std::move(answer_), refusedEarly_ ? std::min(unread, kDiscardLimit) : kLingerDrain,
                now);
    return std::nullopt;
  }
  // login_ is set by the router in answerSmallRequest. answerReady_ then stays false until
  // finishLogin or refuseLogin runs.
  if (login_) return Wait::kLogin;
  while (!interim_.empty()) {
    IoResult w = transport_->write(interim_.data(), interim_.size());
    if (w.status != IoStatus::kDone) return waitFor(w);
    interim_.erase(0, w.bytes);
  }
  const bool complete = received_ == length_;
  if (!upload_ && complete) {
    task_ = [this] { answerSmallRequest(); };
    return Wait::kWork;
  }
  // Besides complete and full-block feeds, the first feed happens once TicketStore::kTicketLength
  // bytes are buffered, so that feedUpload can find the receiver refused before the rest arrives.
  if (upload_ && (complete || body_.size() >= kUploadBlock ||
                  (!ticketFed_ && body_.size() >= TicketStore::kTicketLength))) {
    task_ = [this] { feedUpload(); };
    return Wait::kWork;
  }
  std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kReadPiece, length_ - received_));
  if (upload_) want = std::min(want, kUploadBlock - body_.size());
  // One allocation of what the body needs (reserved from the budget, or one
  // upload block), made when its bytes come.
  body_.reserve(upload_ ? kUploadBlock : static_cast<std::size_t>(length_));
  const std::size_t had = body_.size();
  // Reads straight into the string's spare tail, then trims it to the bytes actually read; a read
  // that would block leaves the size unchanged.
  body_.resize(had + want);
  IoResult r = transport_->read(body_.data() + had, want);
  body_.resize(had + r.bytes);
  if (r.status != IoStatus::kDone) return waitFor(r);
  received_ += r.bytes;
  windowBytes_ += r.bytes;
  return std::nullopt;
}

// Runs on a worker. Running out of memory becomes a 500 with any login dropped. A login answer
// leaves answerReady_ false, so readBody then returns kLogin.
void HttpConnection::answerSmallRequest() {
  try {
    answer_ = router_.answer(path_, std::move(body_), address_, login_);
  } catch (const std::bad_alloc&) {
    login_.reset();
    answer_ = ServletRouter::refusal(path_, "Internal server error");
    answer_.status = 500;
  }
  // Frees the body's memory at once; the budget is given back on the listener's thread in
  // workDone.
  body_ = std::string();
  answerReady_ = login_ == nullptr;
}

// Shared by both login outcomes. The pending login is dropped and the answer is made ready whether
// or not text() succeeded.
void HttpConnection::answerLogin(const std::function<std::string()>& text) {
  try {
    answer_ = ServletRouter::loginAnswer(text());
  } catch (const std::bad_alloc&) {
    answer_ = ServletRouter::refusal(path_, "Internal server error");
    answer_.status = 500;
  }
  login_.reset();
  answerReady_ = true;
}

void HttpConnection::finishLogin() {
  answerLogin([this] { return login_->finish(); });
}

void HttpConnection::refuseLogin() {
  answerLogin([this] { return login_->refuse(); });
}

// After a feed, a refusal sets refusedEarly_ so that readBody drains at most 64 MiB of what is
// left. Otherwise the task returns until the last block, and then the receiver's text becomes the
// answer.
void HttpConnection::feedUpload() {
  ticketFed_ = true;
  const bool goOn = receiver_->feed(body_.data(), body_.size());
  body_.clear();
  if (!goOn || receiver_->refused()) {
    refusedEarly_ = true;
  } else if (received_ < length_) {
    return;
  }
  answer_ = HttpAnswer::text(receiver_->finish());
  receiver_.reset();
  answerReady_ = true;
}

// Fills out_ with the next block, which writeAnswer emptied first. A failed or short read marks
// the connection broken, since Content-Length was already promised.
void HttpConnection::readStreamBlock() {
  const StreamedBody& stream = *answer_.stream;
  const std::size_t want =
      static_cast<std::size_t>(std::min<uint64_t>(kDownloadBlock, stream.size - streamOffset_));
  if (!stream.read(streamOffset_, want, out_) || out_.size() != want) {
    broken_ = true;
    return;
  }
  streamOffset_ += want;
}

// Leaves task_ empty so that the same task cannot be taken twice.
std::function<void()> HttpConnection::takeTask() {
  std::function<void()> task = std::move(task_);
  task_ = nullptr;
  return task;
}

void HttpConnection::workFailed() { broken_ = true; }

// Moving both the deadline and the window start by the pause means a slow task never makes the
// client look slow.
void HttpConnection::workDone(SteadyTime now) {
  // Time spent on a worker is the server's, not the client's.
  const auto paused = now - workStarted_;
  deadline_ += paused;
  windowStart_ += paused;
  // A login that is still pending keeps its reservation until its own answer is ready.
  if (!upload_ && answerReady_) releaseBudget();
}

// Builds the bytes to send. A pending "100 Continue" goes first and the body is appended inline
// unless it is streamed or the request was HEAD. Dropping the stream for HEAD keeps writeAnswer
// from fetching blocks.
void HttpConnection::startAnswer(HttpAnswer answer, uint64_t drainBytes, SteadyTime now) {
  answer_ = std::move(answer);
  answerReady_ = false;
  out_ = interim_ + answer_.head();
  interim_.clear();
  if (!answer_.headOnly && !answer_.stream) out_ += answer_.body;
  answer_.body = std::string();
  if (answer_.headOnly) answer_.stream.reset();
  outAt_ = 0;
  streamOffset_ = 0;
  drainLeft_ = drainBytes;
  state_ = State::kAnswer;
  startPhase(now + std::chrono::seconds(config_.requestSeconds) +
                 secondsAtMinimumRate(answer_.bodySize()),
             true, now);
}

// Alternates between sending out_ and queueing a worker task for the next stream block, until the
// stream is fully read and sent.
HttpConnection::Step HttpConnection::writeAnswer(SteadyTime now) {
  while (outAt_ < out_.size()) {
    IoResult w = transport_->write(out_.data() + outAt_, out_.size() - outAt_);
    if (w.status != IoStatus::kDone) return waitFor(w);
    outAt_ += w.bytes;
    windowBytes_ += w.bytes;
  }
  out_.clear();
  outAt_ = 0;
  if (answer_.stream && streamOffset_ < answer_.stream->size) {
    task_ = [this] { readStreamBlock(); };
    return Wait::kWork;
  }
  startLinger(now);
  return std::nullopt;
}

// finishSending ends the server's side while still reading. The linger phase has a deadline of
// lingerSeconds and no rate.
void HttpConnection::startLinger(SteadyTime now) {
  out_ = std::string();
  transport_->finishSending();
  state_ = State::kLinger;
  startPhase(now + std::chrono::seconds(config_.lingerSeconds), false, now);
}

// A clean close by the client marks the exchange as ended cleanly. Once the bytes read reach
// drainLeft_, the connection closes without waiting further.
HttpConnection::Step HttpConnection::readLinger() {
  char scratch[16384];
  IoResult r = transport_->readRaw(scratch, sizeof scratch);
  if (r.status == IoStatus::kClosed) {
    cleanClose_ = true;
    return Wait::kClose;
  }
  if (r.status != IoStatus::kDone) return waitFor(r);
  if (r.bytes >= drainLeft_) return Wait::kClose;
  drainLeft_ -= r.bytes;
  return std::nullopt;
}

// Rated phases are checked once per full window. Example: a 5 s window needing 50,000 bytes, with
// only 40,000 moved, is overdue. If enough moved, a new window starts with a fresh requirement.
bool HttpConnection::overdue(SteadyTime now) {
  if (now >= deadline_) return true;
  const auto window = std::chrono::seconds(config_.rateWindowSeconds);
  if (!rateChecked_ || now - windowStart_ < window) return false;
  if (windowBytes_ < windowNeed_) return true;
  windowStart_ = now;
  windowBytes_ = 0;
  windowNeed_ = windowRequirement();
  return false;
}

// A download's delivered callback is handed out only after a clean close with every stream byte
// read. Moving it out means it is taken at most once.
std::function<void()> HttpConnection::takeAfterClose() {
  if (!cleanClose_ || !answer_.stream || streamOffset_ != answer_.stream->size) return nullptr;
  return std::move(answer_.stream->delivered);
}

}  // namespace vxa
