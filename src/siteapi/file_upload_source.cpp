/*
 * Serves the ticket bytes first and then the file's bytes, scrambling file bytes in place in the
 * caller's buffer. open() must succeed first, because it records the size that size() announces
 * and read() stops at.
 */
#include "siteapi/file_upload_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vxa {

FileUploadSource::FileUploadSource(std::string ticket, std::optional<std::string> scrambleKey)
    : ticket_(std::move(ticket)) {
  if (scrambleKey) scrambler_.emplace(std::move(*scrambleKey));
}

bool FileUploadSource::open(const std::string& path) {
  file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file_) return false;
  struct stat st {};
  // Only regular files are accepted, because their fstat size becomes the announced length.
  if (::fstat(file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file_.reset();
    return false;
  }
  fileSize_ = st.st_size;
  fileRead_ = 0;
  return true;
}

bool FileUploadSource::read(char* buf, size_t capacity, size_t* got) {
  *got = 0;
  if (ticketSent_ < ticket_.size()) {
    // A ticket piece is returned alone, so one call never mixes ticket and file bytes.
    size_t n = std::min(capacity, ticket_.size() - ticketSent_);
    std::memcpy(buf, ticket_.data() + ticketSent_, n);
    ticketSent_ += n;
    *got = n;
    return true;
  }
  // Never more than the size announced in the request head, even when the
  // file grew meanwhile.
  size_t want = static_cast<size_t>(std::min<int64_t>(capacity, fileSize_ - fileRead_));
  // Zero bytes with success marks the end; a file that shrank also gives zero at its early end.
  if (want == 0) return true;
  ssize_t r;
  do {
    r = ::read(file_.get(), buf, want);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return false;
  if (scrambler_) scrambler_->apply(buf, static_cast<size_t>(r));
  fileRead_ += r;
  *got = static_cast<size_t>(r);
  return true;
}

}  // namespace vxa
