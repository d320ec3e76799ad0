#pragma once
// The public half of the update signing key, as vxa has it built in: checks
// an update signature. Its text is the public key file's (see
// UpdateSigningKey).

#include <string>

namespace vxa {

inline constexpr const char* kUpdatePublicKeyLabel = "nimbrel-update-public-key";

class UpdatePublicKey {
 public:
  // Surrounding blanks are ignored. False (with err) for any other text.
  static bool fromText(const std::string& text, UpdatePublicKey& out, std::string& err);
  static UpdatePublicKey fromBytes(std::string bytes);

  std::string text() const;
  const std::string& bytes() const { return bytes_; }
  // True only when signature is the Ed25519 signature of message by this key.
  bool verify(const std::string& message, const std::string& signature) const;

 private:
  std::string bytes_;  // 32 bytes
};

}  // namespace vxa
