/*
 * Reads one upload body in two phases. feed() first collects the ticket characters. start() then
 * checks the ticket, the size limit and the quota, and opens a BlobWriter. The file bytes that
 * follow pass through the Scrambler into a buffer that is written in blocks. refuse() can switch
 * to discarding at any step, and finish() commits the version through the node store and forms the
 * answer.
 */
#include "server/upload_receiver.h"

#include <algorithm>

namespace vxa {

namespace {
// A refused upload's remaining body is read and dropped up to this size, so
// that the client gets to read the answer; beyond it the connection ends.
constexpr uint64_t kDiscardLimit = 64ull << 20;
// File bytes are gathered into writes of this size (the socket gives 4 KiB).
constexpr std::size_t kWriteBlock = 256u << 10;
}  // namespace

UploadReceiver::UploadReceiver(ServiceContext& ctx, uint64_t contentLength)
    : ctx_(ctx), contentLength_(contentLength) {}

bool UploadReceiver::refuse(const std::string& message) {
  state_ = State::kRefused;
  message_ = message;
  writer_.reset();  // removes the partial temporary file
  // True while the unread rest of the body fits in kDiscardLimit; e.g. 100 MiB announced with 40
  // MiB of file taken leaves about 60 MiB, which is still read and dropped.
  return contentLength_ <= kDiscardLimit + received_ + TicketStore::kTicketLength;
}

bool UploadReceiver::flush() {
  std::string err;
  bool ok = writer_->write(buffer_.data(), buffer_.size(), err);
  buffer_.clear();
  if (!ok) message_ = err;
  return ok;
}

bool UploadReceiver::start() {
  const int64_t now = ctx_.clock();
  if (!ctx_.tickets.takeUpload(ticketText_, now, ticket_)) {
    return refuse("Invalid or expired upload ticket");
  }
  // With a 32-character ticket, an announced length of 1,000,032 gives 1,000,000 file bytes.
  fileSize_ = contentLength_ - TicketStore::kTicketLength;
  if (fileSize_ > ctx_.config.maxUploadBytes) {
    return refuse("File is larger than this server accepts (" +
                  std::to_string(ctx_.config.maxUploadBytes) + " bytes)");
  }
  int64_t available = ctx_.storage.nodes().quotaAvailable(ticket_.target.accountId);
  if (fileSize_ > static_cast<uint64_t>(available)) {
    return refuse("Quota exceeded: " + std::to_string(fileSize_) + " bytes sent, " +
                  std::to_string(available) + " bytes available");
  }
  writer_ = std::make_unique<BlobWriter>(ctx_.storage.blobs());
  std::string err;
  if (!writer_->begin(err)) return refuse(err);
  scrambler_ = std::make_unique<Scrambler>(ticket_.scrambleKey);
  buffer_.reserve(kWriteBlock + 65536);
  state_ = State::kBody;
  return true;
}

bool UploadReceiver::feed(const char* data, std::size_t size) {
  while (size > 0) {
    switch (state_) {
      case State::kRefused:
        discarded_ += size;
        // After a refusal, bytes are only counted; this returns false once more than kDiscardLimit
        // have been dropped.
        return discarded_ <= kDiscardLimit;
      case State::kTicket: {
        std::size_t take = std::min(size, TicketStore::kTicketLength - ticketText_.size());
        ticketText_.append(data, take);
        data += take;
        size -= take;
        // If start() refused but the rest can drain, the state is kRefused, and the loop counts
        // the rest of this piece as discarded.
        if (ticketText_.size() == TicketStore::kTicketLength && !start()) return false;
        break;
      }
      case State::kBody: {
        std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(size, fileSize_ - received_));
        if (take == 0) return true;  // bytes past the announced length are ignored
        const std::size_t at = buffer_.size();
        buffer_.append(data, take);
        scrambler_->apply(buffer_.data() + at, take);
        // received_ grows only after a successful flush, so a piece whose write failed is left for
        // the kRefused branch to count as discarded.
        if (buffer_.size() >= kWriteBlock && !flush()) return refuse(message_);
        received_ += take;
        data += take;
        size -= take;
        break;
      }
    }
  }
  return true;
}

std::string UploadReceiver::finish() {
  if (state_ == State::kTicket) message_ = "Upload ticket missing";
  // Refusing a short body moves the state to kRefused, so the commit below is skipped.
  if (state_ == State::kBody && received_ != fileSize_) {
    refuse("Upload incomplete: " + std::to_string(received_) + " of " +
           std::to_string(fileSize_) + " bytes arrived");
  }
  if (state_ == State::kBody) {
    std::string err;
    int32_t fid = 0;
    if (!flush()) {
      refuse(message_);
    } else if (!writer_->finish(err)) {
      refuse(err);
    } else {
      bool blobUsed = false;
      const bool committed = ctx_.storage.nodes().commitUpload(
          ticket_.target, writer_->name(), static_cast<int64_t>(fileSize_), writer_->contentHash(),
          ctx_.clock(), fid, blobUsed, err);
      // A blob the node store did not take is deleted whatever the commit's outcome.
      if (!blobUsed) ctx_.storage.blobs().remove(writer_->name());
      if (committed) return std::to_string(fid);
      refuse(err);
    }
  }
  // Reached for a missing ticket, a refusal, or a failed flush, finish or commit.
  return "EXCEPTION " + message_;
}

}  // namespace vxa
