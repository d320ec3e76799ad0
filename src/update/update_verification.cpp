/*
 * Decides whether a downloaded update may be installed, stopping at the first failure: parse the
 * trusted key, parse the signature file, verify the signature over its signed bytes, then build
 * the manifest of the downloaded folder and require it to equal those bytes exactly. Each failure
 * leaves one log sentence in err.
 */
#include "update/update_verification.h"

#include "update/folder_manifest.h"
#include "update/signature/update_manifest.h"
#include "update/signature/update_public_key.h"
#include "update/signature/update_signature_file.h"

namespace vxa {

bool verifyUpdate(const std::string& publicKeyText, const std::string& signatureFileText,
                  const std::string& versionText, const std::string& folder, std::string& err) {
  UpdatePublicKey key;
  std::string why;
  if (!UpdatePublicKey::fromText(publicKeyText, key, why)) {
    err = "this program has no usable update key built in (" + why + ")";
    return false;
  }
  UpdateSignatureFile signature;
  if (!UpdateSignatureFile::parse(signatureFileText, signature, why)) {
    err = "the update signature cannot be read: " + why;
    return false;
  }
  if (!key.verify(signature.signedBytes, signature.signature)) {
    err = "the update signature does not verify with this program's update key (signed with "
          "another key, or " + std::string(kUpdateSignatureFileName) + " was changed)";
    return false;
  }
  // The folder is read only after the signature verifies, so a bad signature ends the check
  // without walking the download.
  UpdateManifest arrived;
  if (!manifestOfFolder(folder, versionText, arrived, why)) {
    err = "the update cannot be checked: " + why;
    return false;
  }
  if (arrived.signedBytes() == signature.signedBytes) return true;
  // Not installed either way; the signed manifest only tells the log why.
  UpdateManifest signedManifest;
  std::string difference;
  // If the signed bytes do not parse as a manifest, difference stays empty and the message ends
  // without a detail.
  if (UpdateManifest::parse(signature.signedBytes, signedManifest, why)) {
    difference = signedManifest.firstDifference(arrived);
  }
  err = "the update is not what was signed" + (difference.empty() ? "" : ": " + difference);
  return false;
}

}  // namespace vxa
