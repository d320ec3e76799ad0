/*
 * Implements the node tree methods. Each reads and range-checks its request fields, then makes one
 * call to the account's NodeStore with the caller's account id, machine id and the call's time.
 * The conditions are chained with ||, so the first failing read or store call stops the method and
 * leaves its message in err. Single results are written into answer only after every step
 * succeeded. Child and descendant lists set call.answerStream instead and leave answer untouched.
 */
#include "server/node_methods.h"

#include <climits>

#include "server/account_methods.h"
#include "server/node_bean_writer.h"
#include "server/node_name.h"

namespace vxa {

namespace {

// FIDs are 32-bit values from min up to INT32_MAX. min is 1 where a real node is needed and 0
// where 0 means the account's top level.
bool readFid(const RequestDocument& req, const char* name, int32_t min, int32_t& fid,
             std::string& err) {
  return req.integer(name, min, INT32_MAX, fid, err);
}

// createFolder and createTeamroom answer with the new or existing FID wrapped in a ResultObject
// bean.
std::string fidAnswer(int32_t fid) {
  return AnswerWriter::bean("ResultObject", {BeanMember::integer("fid", fid)});
}

}  // namespace

// The store fills in the lock and held-version fields for this machine as of call.now before the
// node is written.
bool NodeMethods::getNode(RpcCall& call, std::string& answer, std::string& err) {
  int32_t fid = 0;
  NodeRecord node;
  if (!readFid(call.request, "fid", 1, fid, err) ||
      !ctx_.storage.nodes().get(call.account.id, fid, call.session.machineId, call.now, node, err)) {
    return false;
  }
  answer = NodeBeanWriter(call.account).array({node});
  return true;
}

// answer stays unused here: the NodeArrayStream takes the nodes by move and makes their text as
// the client reads it.
bool NodeMethods::getChildNodes(RpcCall& call, std::string&, std::string& err) {
  int32_t fid = 0;
  std::vector<NodeRecord> nodes;
  if (!readFid(call.request, "fid", 0, fid, err) ||
      !ctx_.storage.nodes().children(call.account.id, fid, call.session.machineId, call.now, nodes,
                                     err)) {
    return false;
  }
  call.answerStream = std::make_shared<NodeArrayStream>(std::move(nodes), call.account);
  return true;
}

bool NodeMethods::getDescendantNodes(RpcCall& call, std::string&, std::string& err) {
  int32_t fid = 0;
  // A malformed light value is still an error, but light does not change the answer: both forms
  // list the same nodes with the same beans.
  bool light = false, haveLight = false;
  std::vector<NodeRecord> nodes;
  if (!readFid(call.request, "fid", 0, fid, err) ||
      !call.request.optionalBoolean("light", light, haveLight, err) ||
      !ctx_.storage.nodes().descendants(call.account.id, fid, call.session.machineId, call.now,
                                        nodes, err)) {
    return false;
  }
  call.answerStream = std::make_shared<NodeArrayStream>(std::move(nodes), call.account);
  return true;
}

bool NodeMethods::createFolder(RpcCall& call, std::string& answer, std::string& err) {
  std::string name, description;
  bool haveDescription = false;
  int32_t parent = 0, fid = 0;
  // The name is checked before the store is called, so an invalid name never reaches the tree. A
  // missing description is passed on as an empty string.
  if (!call.request.text("folderName", name, err) || !checkNodeName(name, err) ||
      !call.request.optionalText("description", description, haveDescription, err) ||
      !readFid(call.request, "parentFid", 0, parent, err) ||
      !ctx_.storage.nodes().createFolder(call.account.id, parent, name, description, kNodeFolder,
                                         call.now, fid, err)) {
    return false;
  }
  answer = fidAnswer(fid);
  return true;
}

bool NodeMethods::createTeamroom(RpcCall& call, std::string& answer, std::string& err) {
  std::string name, description;
  bool haveDescription = false;
  int32_t fid = 0;
  // A teamroom is created as a type 2 folder under parent 0, the account's top level, through the
  // same store call as createFolder.
  if (!call.request.text("teamroomName", name, err) || !checkNodeName(name, err) ||
      !call.request.optionalText("description", description, haveDescription, err) ||
      !ctx_.storage.nodes().createFolder(call.account.id, 0, name, description, kNodeFolder,
                                         call.now, fid, err)) {
    return false;
  }
  answer = fidAnswer(fid);
  return true;
}

// Shared by deleteFile and deleteFolder. The store refuses a FID whose type does not match folder
// and collects the blob names of every removed version. Those blobs are deleted only after the
// store call succeeded.
bool NodeMethods::remove(RpcCall& call, bool folder, std::string& answer, std::string& err) {
  int32_t fid = 0;
  std::vector<std::string> blobs;
  if (!readFid(call.request, "fid", 1, fid, err) ||
      !ctx_.storage.nodes().remove(call.account.id, fid, folder, call.session.machineId, call.now,
                                   blobs, err)) {
    return false;
  }
  // The rows are gone for good; an open download keeps its descriptor.
  for (const std::string& blob : blobs) ctx_.storage.blobs().remove(blob);
  answer = okAnswer();
  return true;
}

bool NodeMethods::deleteFile(RpcCall& call, std::string& answer, std::string& err) {
  return remove(call, false, answer, err);
}

bool NodeMethods::deleteFolder(RpcCall& call, std::string& answer, std::string& err) {
  return remove(call, true, answer, err);
}

// newParentFid may be 0, which moves the node to the account's top level.
bool NodeMethods::moveFid(RpcCall& call, std::string& answer, std::string& err) {
  int32_t fid = 0, parent = 0;
  if (!readFid(call.request, "fid", 1, fid, err) ||
      !readFid(call.request, "newParentFid", 0, parent, err) ||
      !ctx_.storage.nodes().move(call.account.id, fid, parent, call.session.machineId, call.now,
                                 err)) {
    return false;
  }
  answer = okAnswer();
  return true;
}

// shouldLock chooses whether the calling machine takes the lock or releases it; it is read only
// after fid and any version have been accepted.
bool NodeMethods::lockFile(RpcCall& call, std::string& answer, std::string& err) {
  int32_t fid = 0, version = 0;
  bool lock = false, haveVersion = call.request.has("version");
  if (!readFid(call.request, "fid", 1, fid, err) ||
      (haveVersion && !call.request.integer("version", 0, INT32_MAX, version, err)) ||
      !call.request.boolean("shouldLock", lock, err) ||
      !ctx_.storage.nodes().lock(call.account.id, fid, lock, call.session.machineId, call.now,
                                 err)) {
    return false;
  }
  answer = okAnswer();
  return true;
}

// The name is checked only when sent, and only after every field has parsed. An absent name or
// description is passed as a null pointer, so the store leaves that field unchanged.
bool NodeMethods::setFidProperties(RpcCall& call, std::string& answer, std::string& err) {
  const RequestDocument& req = call.request;
  int32_t fid = 0;
  std::string name, description;
  bool haveName = false, haveDescription = false, flag = false, haveFlag = false;
  if (!readFid(req, "fid", 1, fid, err) || !req.optionalText("name", name, haveName, err) ||
      !req.optionalText("description", description, haveDescription, err) ||
      !req.optionalBoolean("showFileInMyTree", flag, haveFlag, err) ||
      !req.optionalBoolean("notifyWhenFileChanges", flag, haveFlag, err) ||
      (haveName && !checkNodeName(name, err)) ||
      !ctx_.storage.nodes().setProperties(call.account.id, fid, haveName ? &name : nullptr,
                                          haveDescription ? &description : nullptr,
                                          call.session.machineId, call.now, err)) {
    return false;
  }
  answer = okAnswer();
  return true;
}

}  // namespace vxa
