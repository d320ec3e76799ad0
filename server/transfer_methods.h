#pragma once
// publishFile and retrieveFile: the RPC halves of the file transfers. They
// check the request and hand out a single-use ticket; UploadReceiver and
// DownloadSource serve the file servlets that take the ticket.

#include "server/rpc_call.h"

namespace vxa {

class TransferMethods {
 public:
  // Longest description a publishFile may carry: the ticket holds it in
  // memory until the upload comes.
  static constexpr std::size_t kMaxDescriptionBytes = 4096;

  explicit TransferMethods(ServiceContext& ctx) : ctx_(ctx) {}

  // New file ("teamroomFileName" in "parentFid", versionPublish false) or new
  // version of "fid" (versionPublish true). Answers one value: the upload
  // ticket. A new file whose name exists as a file in that folder becomes a
  // new version of it. A description over kMaxDescriptionBytes is refused.
  bool publishFile(RpcCall& call, std::string& answer, std::string& err);
  // Version "version" (0: the current one) of "fid". Answers "requestID" and
  // "fileName".
  bool retrieveFile(RpcCall& call, std::string& answer, std::string& err);

 private:
  ServiceContext& ctx_;
};

}  // namespace vxa
