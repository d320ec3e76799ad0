/*
 * Splits the signature file at its first newline: the labelled hex signature before it, and after
 * it the signed bytes, kept byte for byte. text joins the same two parts in the same order.
 */
#include "update/signature/update_signature_file.h"

#include "update/signature/labelled_hex.h"

namespace vxa {
namespace {

const char kLabel[] = "nimbrel-update-signature";
constexpr std::size_t kSignatureBytes = 64;

}  // namespace

std::string UpdateSignatureFile::text() const {
  return labelledHex(kLabel, signature) + signedBytes;
}

bool UpdateSignatureFile::parse(const std::string& text, UpdateSignatureFile& out,
                                std::string& err) {
  // Only the first newline counts; the signed bytes after it are binary and may hold newlines of
  // their own.
  const std::size_t newline = text.find('\n');
  if (text.size() > kMaxUpdateSignatureFileBytes || newline == std::string::npos) {
    err = "the update signature file is not one";
    return false;
  }
  UpdateSignatureFile file;
  // Any message from readLabelledHex is replaced by a single one, and out is written only once
  // both parts were read.
  if (!readLabelledHex(text.substr(0, newline), kLabel, kSignatureBytes, "an update signature",
                       file.signature, err)) {
    err = "the update signature file is not one";
    return false;
  }
  file.signedBytes = text.substr(newline + 1);
  out = std::move(file);
  return true;
}

}  // namespace vxa
