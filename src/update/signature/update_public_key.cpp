/*
 * Holds the built-in update public key as raw bytes and checks Ed25519 signatures over them with
 * Crypto++. fromText reads the labelled hex form and fromBytes takes bytes as they come. text
 * gives the labelled form back, and verify refuses any key or signature of the wrong size before
 * Crypto++ sees it.
 */
#include "update/signature/update_public_key.h"

#include <cryptopp/xed25519.h>

#include <exception>

#include "update/signature/labelled_hex.h"

namespace vxa {

bool UpdatePublicKey::fromText(const std::string& text, UpdatePublicKey& out, std::string& err) {
  std::string bytes;
  // The length passed is Crypto++'s Ed25519 public key length, so text holding any other number of
  // bytes is refused; out is left untouched on failure.
  if (!readLabelledHex(text, kUpdatePublicKeyLabel, CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH,
                       "an update public key", bytes, err)) {
    return false;
  }
  out.bytes_ = std::move(bytes);
  return true;
}

// No length check here; verify later refuses a key that is not 32 bytes.
UpdatePublicKey UpdatePublicKey::fromBytes(std::string bytes) {
  UpdatePublicKey key;
  key.bytes_ = std::move(bytes);
  return key;
}

std::string UpdatePublicKey::text() const { return labelledHex(kUpdatePublicKeyLabel, bytes_); }

bool UpdatePublicKey::verify(const std::string& message, const std::string& signature) const {
  using CryptoPP::byte;
  // Both sizes are checked first, so the verifier never reads past a short key or signature
  // buffer.
  if (bytes_.size() != CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH ||
      signature.size() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH) {
    return false;
  }
  try {
    CryptoPP::ed25519Verifier verifier(reinterpret_cast<const byte*>(bytes_.data()));
    return verifier.VerifyMessage(reinterpret_cast<const byte*>(message.data()), message.size(),
                                  reinterpret_cast<const byte*>(signature.data()),
                                  signature.size());
  } catch (const std::exception&) {
    // A key that is no curve point: nothing verifies with it.
    return false;
  }
}

}  // namespace vxa
