/*
 * Serves one download. open consumes the ticket, resolves the ticket's version to a blob and
 * checks its size, and read then hands out byte ranges passed through the scrambler. complete
 * records that the version is held, so the calls go open, then reads, then complete.
 */
#include "server/download_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "server/scrambler.h"

namespace vxa {

bool DownloadSource::open(const std::string& requestId, std::string& err) {
  // The ticket is taken and consumed, so an identifier works only once.
  if (!ctx_.tickets.takeDownload(requestId, ctx_.clock(), ticket_)) {
    err = "Invalid or expired request identifier";
    return false;
  }
  std::string blob;
  int64_t size = 0;
  int32_t version = 0;
  if (!ctx_.storage.nodes().resolveVersion(ticket_.accountId, ticket_.fid, ticket_.version, blob,
                                           size, version, err)) {
    return false;
  }
  fd_ = ctx_.storage.blobs().openForRead(blob, size_);
  // A blob whose size differs from the metadata's is treated as unavailable.
  if (!fd_ || size_ != static_cast<uint64_t>(size)) {
    err = "The file's contents are not available";
    return false;
  }
  return true;
}

bool DownloadSource::read(uint64_t offset, std::size_t max, std::string& out) {
  // For size 100, offset 90 and max 64, want is 10; an offset at or past the end gives 0, and read
  // returns true with empty out.
  std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(max, size_ - std::min(offset, size_)));
  out.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd_.get(), out.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  Scrambler(ticket_.scrambleKey, offset).apply(out);
  return true;
}

void DownloadSource::complete() {
  ctx_.storage.nodes().recordHeld(ticket_.fid, ticket_.machineId, ticket_.version);
}

}  // namespace vxa
