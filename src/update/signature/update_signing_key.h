#pragma once
// The publisher's Ed25519 key pair for update signatures, and the text of
// its two files:
//   private key file: "nimbrel-update-private-key " + 64 hex digits (the
//                     32-byte secret seed) + newline
//   public key file:  "nimbrel-update-public-key " + 64 hex digits + newline
// The private key signs with `vxa-server update-publish --key FILE`; the
// public key is built into vxa (see UpdatePublicKey).

#include <string>

namespace vxa {

class UpdateSigningKey {
 public:
  // A fresh key pair from the system's random source.
  static bool generate(UpdateSigningKey& out, std::string& err);
  // Reads the private key file's text; surrounding blanks are ignored.
  static bool fromText(const std::string& text, UpdateSigningKey& out, std::string& err);

  UpdateSigningKey() = default;
  ~UpdateSigningKey();
  UpdateSigningKey(const UpdateSigningKey&) = default;
  UpdateSigningKey& operator=(const UpdateSigningKey&) = default;

  std::string text() const;        // the private key file
  std::string publicText() const;  // the public key file
  // The 64-byte Ed25519 signature of message.
  bool sign(const std::string& message, std::string& signature, std::string& err) const;

 private:
  bool setSecret(const std::string& secret, std::string& err);

  std::string secret_;     // 32 bytes
  std::string publicKey_;  // 32 bytes
};

}  // namespace vxa
