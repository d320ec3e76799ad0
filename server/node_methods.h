#pragma once
// The methods on the caller's node tree: getNode, getChildNodes,
// getDescendantNodes, createFolder, createTeamroom, deleteFile, deleteFolder,
// moveFid, lockFile and setFidProperties. Every FID is looked up within the
// caller's account only; a FID of another account is "not found".

#include <vector>

#include "server/answer_writer.h"
#include "server/node_store.h"
#include "server/rpc_call.h"

namespace vxa {

class NodeMethods {
 public:
  explicit NodeMethods(ServiceContext& ctx) : ctx_(ctx) {}

  // One NodeObject inside an array of length 1.
  bool getNode(RpcCall& call, std::string& answer, std::string& err);
  // Children of fid; fid 0 lists the account's top level (its type-3
  // folder and any teamrooms). Node lists are answered as a stream
  // (RpcCall::answerStream), written as the client takes them.
  bool getChildNodes(RpcCall& call, std::string& answer, std::string& err);
  // Everything below fid, parents before children.
  bool getDescendantNodes(RpcCall& call, std::string& answer, std::string& err);
  // Folder (type 2) under parentFid; answers its FID. An existing folder of
  // the same name is answered with its FID.
  bool createFolder(RpcCall& call, std::string& answer, std::string& err);
  // Folder (type 2) at the account's top level; answers its FID.
  bool createTeamroom(RpcCall& call, std::string& answer, std::string& err);
  bool deleteFile(RpcCall& call, std::string& answer, std::string& err);
  // Removes the folder and its whole subtree.
  bool deleteFolder(RpcCall& call, std::string& answer, std::string& err);
  bool moveFid(RpcCall& call, std::string& answer, std::string& err);
  bool lockFile(RpcCall& call, std::string& answer, std::string& err);
  // Rename ("name") and description; the two flags are accepted and ignored.
  bool setFidProperties(RpcCall& call, std::string& answer, std::string& err);

 private:
  bool remove(RpcCall& call, bool folder, std::string& answer, std::string& err);

  ServiceContext& ctx_;
};

}  // namespace vxa
