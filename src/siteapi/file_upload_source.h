#pragma once
// The body of an upload: the upload ticket text followed by the bytes of a
// local file, scrambled with the call password when encryption is on. The
// file is read as the transport asks for bytes, so memory stays small
// whatever the file's size.

#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "siteapi/body_source.h"
#include "siteapi/scramble_buffer.h"

namespace vxa {

class FileUploadSource : public BodySource {
 public:
  // scrambleKey: the call password, or nullopt to send the bytes unchanged.
  FileUploadSource(std::string ticket, std::optional<std::string> scrambleKey);
  // Opens the file and takes its size; false when it cannot be opened.
  bool open(const std::string& path);

  int64_t size() const override { return static_cast<int64_t>(ticket_.size()) + fileSize_; }
  bool read(char* buf, size_t capacity, size_t* got) override;

 private:
  std::string ticket_;
  size_t ticketSent_ = 0;
  std::optional<Scrambler> scrambler_;
  UniqueFd file_;
  int64_t fileSize_ = 0;
  int64_t fileRead_ = 0;
};

}  // namespace vxa
