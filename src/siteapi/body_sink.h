#pragma once
// Where the transport puts a response body: told the announced length first
// (and may refuse it), then given the body bytes in order, never more than
// announced.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxa {

class BodySink {
 public:
  virtual ~BodySink() = default;
  // The "Content-length" of the answer. False refuses the answer; the
  // transport then reports failureText().
  virtual bool begin(int64_t announcedLength) = 0;
  // False stops the exchange with failureText().
  virtual bool write(const char* data, size_t count) = 0;
  virtual std::string failureText() const = 0;
};

// Collects the body in memory, refusing announced lengths above a limit.
class MemoryBodySink : public BodySink {
 public:
  // The refusal of an answer announced above the limit.
  static constexpr char kTooLargeText[] = "ERROR response from server too large.";

  explicit MemoryBodySink(int64_t maxLength) : maxLength_(maxLength) {}
  bool begin(int64_t announcedLength) override;
  bool write(const char* data, size_t count) override;
  std::string failureText() const override;
  std::string& body() { return body_; }

 private:
  int64_t maxLength_;
  std::string body_;
};

}  // namespace vxa
