/*
 * Holds back the first bytes of a download until there are enough to test for "EXCEPTION". The
 * answer is then either gathered in head_ as a message, or scrambled and batched in pending_ for
 * the file. begin() resets the test for each answer, so open() and begin() come before write().
 * finish(), or discard() after a failure, ends it.
 */
#include "siteapi/file_download_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vxa {

namespace {
constexpr std::string_view kException = "EXCEPTION";
}

FileDownloadSink::FileDownloadSink(std::optional<std::string> scrambleKey, int64_t expectedSize)
    : expectedSize_(expectedSize) {
  if (scrambleKey) scrambler_.emplace(std::move(*scrambleKey));
}

bool FileDownloadSink::open(const std::string& path) {
  file_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return static_cast<bool>(file_);
}

bool FileDownloadSink::begin(int64_t announcedLength) {
  announced_ = announcedLength;
  head_.clear();
  decided_ = false;
  exception_ = false;
  return true;
}

bool FileDownloadSink::writeFile(const char* data, size_t count) {
  // Small pieces are gathered into blocks before they reach the file; the
  // scrambler works on them in place there.
  size_t start = pending_.size();
  pending_.insert(pending_.end(), data, data + count);
  if (scrambler_) scrambler_->apply(pending_.data() + start, count);
  // The file is written only once the buffer reaches kWriteBlock; smaller remainders wait for
  // finish().
  return pending_.size() < kWriteBlock || flush();
}

bool FileDownloadSink::flush() {
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t r = ::write(file_.get(), pending_.data() + done, pending_.size() - done);
    if (r < 0 && errno == EINTR) continue;
    // Any error but EINTR, or a zero-byte write, fails and leaves pending_ uncleared.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  pending_.clear();
  return true;
}

bool FileDownloadSink::write(const char* data, size_t count) {
  if (!decided_) {
    // Takes only what is still needed to reach the nine bytes of "EXCEPTION". With 4 held and 100
    // arriving, 5 are taken and 95 continue below.
    size_t take = std::min(count, kException.size() - head_.size());
    head_.append(data, take);
    data += take;
    count -= take;
    if (head_.size() < kException.size()) return true;
    decided_ = true;
    // The file's own bytes when the answer has exactly the file's length.
    const bool isTheFile = expectedSize_ >= 0 && announced_ == expectedSize_;
    // With expectedSize_ 1000 and an announced length of 1000, even an answer starting "EXCEPTION"
    // goes to the file.
    exception_ = head_ == kException && !isTheFile;
    if (!exception_) {
      std::string held;
      // Swapping empties head_ and writes the held bytes ahead of the rest of this piece.
      held.swap(head_);
      if (!writeFile(held.data(), held.size())) return false;
    }
  }
  if (exception_) {
    if (head_.size() < kExceptionLimit)
      head_.append(data, std::min(count, kExceptionLimit - head_.size()));
    return true;
  }
  return count == 0 || writeFile(data, count);
}

bool FileDownloadSink::finish() {
  if (!decided_) {
    decided_ = true;
    std::string held;
    held.swap(head_);
    // An answer shorter than nine bytes never decided the test and is written as file content.
    if (!held.empty() && !writeFile(held.data(), held.size())) return false;
  }
  if (exception_) return true;
  // EINVAL from fsync, as for a file that does not support syncing, still counts as success.
  return flush() && (::fsync(file_.get()) == 0 || errno == EINVAL);
}

void FileDownloadSink::discard() {
  pending_.clear();
  if (file_) (void)::ftruncate(file_.get(), 0);
}

std::string FileDownloadSink::exceptionMessage() const {
  // "EXCEPTION", one separator character, then the message.
  return head_.size() > kException.size() + 1 ? head_.substr(kException.size() + 1) : std::string();
}

}  // namespace vxa
