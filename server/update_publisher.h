#pragma once
// Puts a local folder on the service as the update folder that engines
// download at start: the folder "KTE" inside the top-level type-3 folder of
// the update account "orchid" (password "orchid"), with the version text as
// its description. Account and folder are created when missing. KTE ends up
// mirroring the local folder: changed files get a new version, unchanged
// ones are left alone, items that are no longer in the local folder go.

#include <string>

#include "server/site_storage.h"

namespace vxa {

inline constexpr const char* kUpdateLogin = "orchid";
inline constexpr const char* kUpdatePassword = "orchid";
inline constexpr const char* kUpdateFolder = "KTE";

struct UpdatePublishReport {
  int filesPublished = 0;
  int filesUnchanged = 0;
  int foldersCreated = 0;
  int itemsRemoved = 0;
  int32_t folderFid = 0;
};

class UpdatePublisher {
 public:
  UpdatePublisher(SiteStorage& storage, int64_t now) : storage_(storage), now_(now) {}

  // version: 1 to 15 characters of digits, "." and ",".
  bool publish(const std::string& localFolder, const std::string& version,
               UpdatePublishReport& report, std::string& err);

 private:
  bool mirror(const std::string& localFolder, int32_t fid, UpdatePublishReport& report,
              std::string& err);
  bool publishFile(const std::string& path, int32_t parent, const std::string& name,
                   UpdatePublishReport& report, std::string& err);
  bool sameContent(const std::string& path, int32_t fid);

  SiteStorage& storage_;
  int64_t now_;
  int64_t account_ = 0;
};

}  // namespace vxa
