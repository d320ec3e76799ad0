#pragma once
// Puts a local folder on the service as the update folder that engines
// download at start: the folder "KTE" inside the top-level type-3 folder of
// the update account "orchid" (password "orchid"), with the version text as
// its description. Account and folder are created when missing. KTE ends up
// mirroring the local folder: changed files get a new version, unchanged
// ones are left alone, items that are no longer in the local folder go.
//
// Then it signs what KTE now holds: the manifest of the version text and of
// every file (by the SHA-256 of the bytes stored for it) and folder below
// KTE, signed with the publisher's Ed25519 key, goes into the file
// "KTE.sig" beside KTE. Engines install only what that signature covers.
// The update account itself cannot change its tree (see AccountStore).

#include <string>

#include "update/signature/update_manifest.h"
#include "update/signature/update_signing_key.h"
#include "server/site_storage.h"

namespace vxa {

inline constexpr const char* kUpdatePassword = "orchid";
inline constexpr const char* kUpdateFolder = "KTE";

struct UpdatePublishReport {
  int filesPublished = 0;
  int filesUnchanged = 0;
  int foldersCreated = 0;
  int itemsRemoved = 0;
  int32_t folderFid = 0;
  int32_t signatureFid = 0;
  int signedItems = 0;  // files and folders the signature covers
};

class UpdatePublisher {
 public:
  UpdatePublisher(SiteStorage& storage, int64_t now) : storage_(storage), now_(now) {}

  // version: 1 to 15 characters of digits, "." and ",". key signs the result.
  bool publish(const std::string& localFolder, const std::string& version,
               const UpdateSigningKey& key, UpdatePublishReport& report, std::string& err);

 private:
  bool mirror(const std::string& localFolder, int32_t fid, UpdatePublishReport& report,
              std::string& err);
  bool publishFile(const std::string& path, int32_t parent, const std::string& name,
                   UpdatePublishReport& report, std::string& err);
  bool sameContent(const std::string& path, int32_t fid);
  // Commits what writer holds as file name in parent (replacing an older
  // version); fid receives the file's FID.
  bool commitBlob(BlobWriter& writer, int32_t parent, const std::string& name, int32_t& fid,
                  std::string& err);
  // Signs the stored content of folder fid and the version text into
  // "KTE.sig" in parent, once they are checked to be what localFolder holds.
  bool sign(const std::string& localFolder, int32_t fid, int32_t parent, const std::string& version,
            const UpdateSigningKey& key, UpdatePublishReport& report, std::string& err);
  // The manifest of what the server stores in folder fid, with its version text.
  bool storedManifest(int32_t fid, const std::string& version, UpdateManifest& out,
                      std::string& err);

  SiteStorage& storage_;
  int64_t now_;
  int64_t account_ = 0;
};

}  // namespace vxa
