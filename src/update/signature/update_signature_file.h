#pragma once
// The content of the signature file "KTE.sig" that update-publish puts
// beside the update folder:
//   "nimbrel-update-signature " + 128 hex digits (the Ed25519 signature) + "\n"
//   then the signed bytes themselves (UpdateManifest::signedBytes), binary.
// The signed bytes travel along so that a failed check can say which file or
// text departs from what was signed; whether an update is installed depends
// only on the signature over them and on their equality with the bytes made
// from what arrived.

#include <string>

namespace vxa {

// The signature file's name, beside the update folder "KTE".
inline constexpr const char* kUpdateSignatureFileName = "KTE.sig";

// Larger signature files are refused unread.
inline constexpr std::size_t kMaxUpdateSignatureFileBytes = 16 * 1024 * 1024;

struct UpdateSignatureFile {
  std::string signature;    // 64 bytes
  std::string signedBytes;

  std::string text() const;
  // False (with err) when text does not have the form above.
  static bool parse(const std::string& text, UpdateSignatureFile& out, std::string& err);
};

}  // namespace vxa
