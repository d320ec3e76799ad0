/*
 * Keeps the publisher's Ed25519 seed together with the public key derived from it, and signs
 * update manifests with Crypto++. Both generate and fromText end in setSecret, which lets Crypto++
 * derive the public key before either member is set, so a loaded key's two halves come from the
 * same seed. The destructor zeroes the seed's bytes.
 */
#include "update/signature/update_signing_key.h"

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

#include <algorithm>
#include <exception>

#include "update/signature/labelled_hex.h"
#include "update/signature/update_public_key.h"

namespace vxa {
namespace {

using CryptoPP::byte;

const char kPrivateLabel[] = "nimbrel-update-private-key";

const byte* bytesOf(const std::string& s) { return reinterpret_cast<const byte*>(s.data()); }

std::string stringOf(const byte* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

// Overwrites the seed before its string is freed; each copy made by the defaulted copy operations
// wipes its own bytes.
UpdateSigningKey::~UpdateSigningKey() { std::fill(secret_.begin(), secret_.end(), '\0'); }

bool UpdateSigningKey::generate(UpdateSigningKey& out, std::string& err) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    // SecByteBlock zeroes this random seed when it goes out of scope; the string handed to
    // setSecret is what the key keeps.
    CryptoPP::SecByteBlock seed(CryptoPP::ed25519PrivateKey::SECRET_KEYLENGTH);
    rng.GenerateBlock(seed, seed.size());
    return out.setSecret(stringOf(seed, seed.size()), err);
  } catch (const std::exception& e) {
    err = std::string("cannot make an update key: ") + e.what();
    return false;
  }
}

bool UpdateSigningKey::fromText(const std::string& text, UpdateSigningKey& out,
                                std::string& err) {
  std::string secret;
  // The seed must be exactly SECRET_KEYLENGTH bytes, and setSecret runs only after the text was
  // read.
  return readLabelledHex(text, kPrivateLabel, CryptoPP::ed25519PrivateKey::SECRET_KEYLENGTH,
                         "an update private key", secret, err) &&
         out.setSecret(secret, err);
}

bool UpdateSigningKey::setSecret(const std::string& secret, std::string& err) {
  try {
    CryptoPP::ed25519Signer signer(bytesOf(secret));
    // The signer built from the seed holds an ed25519PrivateKey, whose public key bytes are the
    // ones derived from that seed.
    const auto& key = dynamic_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
    // Nothing is assigned until the signer has been built, so when it throws, out keeps its
    // earlier key.
    publicKey_ = stringOf(key.GetPublicKeyBytePtr(), CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH);
    secret_ = secret;
    return true;
  } catch (const std::exception& e) {
    err = std::string("unusable update private key: ") + e.what();
    return false;
  }
}

std::string UpdateSigningKey::text() const { return labelledHex(kPrivateLabel, secret_); }

std::string UpdateSigningKey::publicText() const {
  return UpdatePublicKey::fromBytes(publicKey_).text();
}

bool UpdateSigningKey::sign(const std::string& message, std::string& signature,
                            std::string& err) const {
  // A default-constructed key has an empty secret_, so signing refuses it here instead of reading
  // past the buffer.
  if (secret_.size() != CryptoPP::ed25519PrivateKey::SECRET_KEYLENGTH) {
    err = "no update private key loaded";
    return false;
  }
  try {
    CryptoPP::ed25519Signer signer(bytesOf(publicKey_), bytesOf(secret_));
    // Room for the largest signature, then cut down to the n bytes actually written.
    std::string out(signer.MaxSignatureLength(), '\0');
    // Ed25519 signatures are deterministic: no random input is drawn.
    const std::size_t n = signer.SignMessage(CryptoPP::NullRNG(), bytesOf(message), message.size(),
                                             reinterpret_cast<byte*>(out.data()));
    out.resize(n);
    signature = std::move(out);
    return true;
  } catch (const std::exception& e) {
    err = std::string("cannot sign the update: ") + e.what();
    return false;
  }
}

}  // namespace vxa
