/*
 * Turns publishFile and retrieveFile requests into tickets. Each reads and range-checks its fields
 * and checks them against the node store. It then stores a ticket bound to the caller's account,
 * machine and session, with the call password when the call was encrypted.
 */
#include "server/transfer_methods.h"

#include <climits>

#include "server/answer_writer.h"
#include "server/node_name.h"

namespace vxa {

bool TransferMethods::publishFile(RpcCall& call, std::string& answer, std::string& err) {
  const RequestDocument& req = call.request;
  UploadTicket ticket;
  PublishTarget& t = ticket.target;
  t.accountId = call.account.id;
  t.machineId = call.session.machineId;
  bool haveDescription = false, haveLocal = false;
  std::string localName;
  // The || chain stops at the first field that fails, leaving its message in err.
  if (!req.boolean("versionPublish", t.newVersion, err) ||
      !req.optionalText("description", t.description, haveDescription, err) ||
      !req.optionalText("absoluteLocalFileName", localName, haveLocal, err)) {
    return false;
  }
  if (t.newVersion) {
    // A new version needs an fid of 1 or more; a new file's parentFid may be 0.
    if (!req.integer("fid", 1, INT32_MAX, t.fid, err)) return false;
  } else if (!req.text("teamroomFileName", t.name, err) || !checkNodeName(t.name, err) ||
             !req.integer("parentFid", 0, INT32_MAX, t.parentFid, err)) {
    return false;
  }
  if (t.description.size() > kMaxDescriptionBytes) {
    err = "The description is longer than " + std::to_string(kMaxDescriptionBytes) + " bytes";
    return false;
  }
  // The target is checked now, before a ticket is held, so a refused publish uses up no ticket.
  if (!ctx_.storage.nodes().checkPublish(t, call.now, err)) return false;
  if (call.encrypted) ticket.scrambleKey = call.callPassword;
  std::string id;
  if (!ctx_.tickets.addUpload(call.session.id, std::move(ticket), call.now, id, err)) return false;
  answer = AnswerWriter::bean("ResultObject", {BeanMember::text("ticket", id)});
  return true;
}

bool TransferMethods::retrieveFile(RpcCall& call, std::string& answer, std::string& err) {
  const RequestDocument& req = call.request;
  DownloadTicket ticket;
  std::string blob, output;
  bool haveOutput = false;
  int64_t size = 0;
  NodeRecord node;
  if (!req.integer("fid", 1, INT32_MAX, ticket.fid, err) ||
      (req.has("version") && !req.integer("version", 0, INT32_MAX, ticket.version, err)) ||
      !req.optionalText("outputDirectory", output, haveOutput, err) ||
      !ctx_.storage.nodes().resolveVersion(call.account.id, ticket.fid, ticket.version, blob, size,
                                           ticket.version, err) ||
      !ctx_.storage.nodes().get(call.account.id, ticket.fid, call.session.machineId, call.now,
                                node, err)) {
    return false;
  }
  ticket.accountId = call.account.id;
  ticket.machineId = call.session.machineId;
  if (call.encrypted) ticket.scrambleKey = call.callPassword;
  std::string id;
  if (!ctx_.tickets.addDownload(call.session.id, std::move(ticket), call.now, id, err)) return false;
  answer = AnswerWriter::bean("RetrieveTicket", {BeanMember::text("requestID", id),
                                                 BeanMember::text("fileName", node.name)});
  return true;
}

}  // namespace vxa
