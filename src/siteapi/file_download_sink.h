#pragma once
// Where a download goes: straight into the output file, unscrambled with the
// call password when encryption is on. An answer that begins with
// "EXCEPTION" is a server failure: it is kept in memory (up to a small
// limit) and never written to the file. When the caller knows the file's
// size, an answer of exactly that length is the file whatever its first
// bytes (a file may well begin with "EXCEPTION").

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "siteapi/body_sink.h"
#include "siteapi/scramble_buffer.h"

namespace vxa {

class FileDownloadSink : public BodySink {
 public:
  static constexpr size_t kExceptionLimit = 64 * 1024;
  static constexpr size_t kWriteBlock = 256 * 1024;

  // expectedSize: the size of the version asked for, when known (-1: not).
  explicit FileDownloadSink(std::optional<std::string> scrambleKey, int64_t expectedSize = -1);
  // Creates or truncates the output file; false when that fails.
  bool open(const std::string& path);

  bool begin(int64_t announcedLength) override;
  bool write(const char* data, size_t count) override;
  std::string failureText() const override { return "Error writing output file"; }

  // Writes bytes still held back while the "EXCEPTION" test was open. False
  // when writing failed.
  bool finish();
  // Empties the output file (after a failed transfer).
  void discard();
  bool isException() const { return exception_; }
  // The answer text after "EXCEPTION" and its separator.
  std::string exceptionMessage() const;

 private:
  bool writeFile(const char* data, size_t count);
  bool flush();

  std::optional<Scrambler> scrambler_;
  UniqueFd file_;
  std::vector<char> pending_;  // bytes not yet written to the file
  std::string head_;  // first bytes, until they decide the "EXCEPTION" test
  bool decided_ = false;
  bool exception_ = false;
  int64_t expectedSize_ = -1;
  int64_t announced_ = -1;
};

}  // namespace vxa
