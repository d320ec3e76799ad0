#pragma once
// The SHA-256 of a file's bytes in lower-case hex: how the server names a
// version's content, so that the engine can tell that a local file already
// holds it without transferring anything.

#include <memory>
#include <optional>
#include <string>

namespace vxa {

// Hashes bytes as they come.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(const char* data, std::size_t size);
  // The hash of everything given so far (the hasher starts anew afterwards).
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The hash of a file's content; nothing when it cannot be read whole.
std::optional<std::string> FileContentHash(const std::string& path);

}  // namespace vxa
