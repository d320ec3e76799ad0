/*
 * Maps each vxa-call operation name to its argument range, its usage text and a closure that calls
 * SiteApiClient and prints the result. runCallOperation finds the name, checks the argument count
 * and runs the closure. Numbers and lock flags are parsed inside the closure and a bad one clears
 * numbersOk; checked() then skips the client call, as it also does when the client is null. So one
 * function both validates a command line before any password is asked and later performs the call.
 * Its outcome separates a malformed line from a failed call.
 */
#include "call_operation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace vxa {

namespace {

// An absent optional value prints no line at all.
void line(std::ostream& out, const char* name, const std::optional<std::string>& value) {
  if (value) out << name << ": " << *value << "\n";
}
void number(std::ostream& out, const char* name, long long value) {
  out << name << ": " << value << "\n";
}
void flag(std::ostream& out, const char* name, bool value) {
  out << name << ": " << (value ? "true" : "false") << "\n";
}

// Prints every node field in a fixed order; text fields without a value are left out.
void printNode(const NodeObject& n, std::ostream& out) {
  line(out, "name", n.name);
  number(out, "fid", n.fid);
  number(out, "parentFID", n.parentFID);
  number(out, "nodeType", n.nodeType);
  number(out, "creatorID", n.creatorID);
  line(out, "creator", n.creator);
  line(out, "creatorEmail", n.creatorEmail);
  line(out, "description", n.description);
  line(out, "iconUrl", n.iconUrl);
  number(out, "creationDate", n.creationDate);
  flag(out, "subscribed", n.subscribed);
  flag(out, "upToDate", n.upToDate);
  number(out, "usersVersion", n.usersVersion);
  number(out, "lockUserUD", n.lockUserUD);
  line(out, "lockUser", n.lockUser);
  flag(out, "lockState", n.lockState);
  line(out, "lockLocation", n.lockLocation);
  line(out, "location", n.location);
  line(out, "machineID", n.machineID);
  number(out, "lockDate", n.lockDate);
  line(out, "lockIconUrl", n.lockIconUrl);
  flag(out, "notification", n.notification);
  line(out, "iconName", n.iconName);
  number(out, "billingID", n.billingID);
  number(out, "authority", n.authority);
}

void printAccount(const UserAccountObject& a, std::ostream& out) {
  // Fields holding the kUnsetInteger marker are left out.
  auto set = [&](const char* name, long long v) {
    if (v != kUnsetInteger) number(out, name, v);
  };
  auto quota = [&](const char* name, double v) {
    // Quotas are doubles compared against the same marker and printed truncated toward zero, so
    // 1536.7 prints as 1536.
    if (v != kUnsetInteger) out << name << ": " << static_cast<long long>(v) << "\n";
  };
  line(out, "loginid", a.loginid);
  line(out, "firstName", a.firstName);
  line(out, "lastName", a.lastName);
  line(out, "emailAddress", a.emailAddress);
  set("userid", a.userid);
  set("publishMode", a.publishMode);
  set("viruravedQuota", a.viruravedQuota);
  quota("totalQuota", a.totalQuota);
  quota("quotaUsed", a.quotaUsed);
  quota("quotaAvailable", a.quotaAvailable);
  set("promptToLockFiles", a.promptToLockFiles);
  set("accountState", a.accountState);
  set("accountExpirationDate", a.accountExpirationDate);
  set("paidAccount", a.paidAccount);
  set("accountType", a.accountType);
  set("userCount", a.userCount);
}

// Prints the count the caller gives, then at most the smaller of count and nodes.size() node
// blocks, each after a blank line. With count 5 and three nodes it prints "nodeCount: 5" and three
// blocks.
void printNodes(const std::vector<NodeObject>& nodes, int count, std::ostream& out) {
  number(out, "nodeCount", count);
  for (int i = 0; i < count && i < static_cast<int>(nodes.size()); ++i) {
    out << "\n";
    printNode(nodes[i], out);
  }
}

// errno is cleared so only a range error from this strtol is seen. Empty text and trailing
// characters such as "12x" are rejected, as are values beyond the int32_t range where long is
// wider. strtol accepts a leading sign and leading blanks.
bool toFid(const std::string& text, int32_t* value) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Matching is exact and case-sensitive, so "True" or "yes" is rejected.
bool toFlag(const std::string& text, bool* value) {
  if (text == "true" || text == "1") *value = true;
  else if (text == "false" || text == "0") *value = false;
  else return false;
  return true;
}

}  // namespace

void printSession(const LoginSession& session, std::ostream& out) {
  line(out, "sessionid", session.sessionId);
  line(out, "machineid", session.machineId);
  line(out, "jsessionid", session.jsessionId);
  flag(out, "adminSession", session.adminSession);
}

CallOutcome runCallOperation(SiteApiClient* client, const CallOptions& o, std::ostream& out,
                             std::string* error) {
  const std::vector<std::string>& a = o.arguments;
  ProgressFunction progress;
  // Only with --progress does the callback print to standard error; otherwise it stays empty.
  if (o.progress) progress = [](int p) { std::cerr << "progress: " << p << "%\n"; };

  // Numbers on the command line; a malformed one makes the line malformed.
  bool numbersOk = true;
  // A malformed argument yields 0, but numbersOk turns false, so that 0 never reaches the client.
  auto num = [&](size_t i) {
    int32_t v = 0;
    if (!toFid(a[i], &v)) numbersOk = false;
    return v;
  };
  auto lockFlag = [&](size_t i) {
    bool v = false;
    if (!toFlag(a[i], &v)) numbersOk = false;
    return v;
  };
  // Runs `call` once every number parsed, and only with a client.
  auto checked = [&](auto call) { return numbersOk && client ? call() : false; };

  // minArgs and maxArgs are inclusive bounds on arguments.size(); `arguments` is the usage text
  // and is empty for an operation taking none.
  struct Operation {
    size_t minArgs, maxArgs;
    const char* arguments;
    std::function<bool()> run;
  };
  const std::map<std::string, Operation> operations = {
      {"loginUser", {0, 0, "", [&] {
         return checked([&] {
           printSession(*client->session(), out);
           return true;
         });
       }}},
      {"keepSessionAlive", {0, 0, "", [&] {
         return checked([&] { return client->keepSessionAlive(); });
       }}},
      {"getUserAccount", {0, 0, "", [&] {
         return checked([&] {
           auto account = client->getUserAccount();
           if (account) printAccount(*account, out);
           return account != nullptr;
         });
       }}},
      {"getNode", {1, 1, "FID", [&] {
         // The FID is parsed outside checked() so a malformed one is noticed even with a null
         // client, whose checked() never runs the inner call.
         int32_t fid = num(0);
         return checked([&] {
           auto node = client->getNode(fid);
           if (node) printNode(*node, out);
           return node.has_value();
         });
       }}},
      {"getChildNodes", {1, 1, "FID", [&] {
         int32_t fid = num(0);
         return checked([&] {
           auto nodes = client->getChildNodes(fid);
           if (nodes) printNodes(*nodes, client->nodeCount(), out);
           return nodes.has_value();
         });
       }}},
      {"getDescendantNodes", {1, 1, "FID", [&] {
         int32_t fid = num(0);
         return checked([&] {
           auto nodes = client->getDescendantNodes(fid);
           if (nodes) printNodes(*nodes, client->nodeCount(), out);
           return nodes.has_value();
         });
       }}},
      {"createFolder", {2, 2, "NAME PARENTFID", [&] {
         int32_t parent = num(1);
         return checked([&] {
           // A returned FID of 0 counts as failure; otherwise the new FID is printed.
           int32_t created = client->createFolder(a[0], "", parent);
           if (created) number(out, "fid", created);
           return created != 0;
         });
       }}},
      {"createTeamroom", {1, 1, "NAME", [&] {
         return checked([&] {
           int32_t created = client->createTeamroom(a[0], "");
           if (created) number(out, "fid", created);
           return created != 0;
         });
       }}},
      {"deleteFile", {1, 1, "FID", [&] {
         int32_t fid = num(0);
         return checked([&] { return client->deleteFile(fid); });
       }}},
      {"deleteFolder", {1, 1, "FID", [&] {
         int32_t fid = num(0);
         return checked([&] { return client->deleteFolder(fid); });
       }}},
      {"moveFid", {2, 2, "FID NEWPARENTFID", [&] {
         int32_t fid = num(0), parent = num(1);
         return checked([&] { return client->moveFid(fid, parent); });
       }}},
      {"lockFile", {3, 3, "FID VERSION true|false", [&] {
         int32_t fid = num(0), version = num(1);
         bool lock = lockFlag(2);
         return checked([&] { return client->lockFile(fid, version, lock); });
       }}},
      {"setFidProperties", {2, 2, "FID NAME", [&] {
         int32_t fid = num(0);
         return checked([&] {
           return client->setFidProperties(fid, std::nullopt, std::nullopt, std::nullopt, a[1]);
         });
       }}},
      {"publishFile", {3, 3, "LOCALPATH NAME PARENTFID", [&] {
         int32_t parent = num(2);
         return checked([&] {
           // Success needs both a nonzero FID and an error code of zero on the client.
           int32_t created = client->publishFile(a[0], a[1], "", parent, progress, 1500);
           if (created) number(out, "fid", created);
           return created != 0 && client->errorCode() == 0;
         });
       }}},
      {"publishVersionFile", {2, 2, "LOCALPATH FID", [&] {
         int32_t fid = num(1);
         return checked([&] { return client->publishVersionFile(a[0], "", fid, progress, 1500); });
       }}},
      {"retrieveFile", {2, 3, "FID OUTPUTPATH [VERSION]", [&] {
         // VERSION is optional; without it the version is 0, and the size test keeps a[2] from
         // being read.
         int32_t fid = num(0), version = a.size() > 2 ? num(2) : 0;
         return checked([&] {
           bool ok = client->retrieveFile(version, fid, a[1], progress, 1500);
           if (ok) line(out, "outputPath", std::optional<std::string>(a[1]));
           return ok;
         });
       }}},
  };
  // An unknown name is a malformed line, not a failed call.
  auto it = operations.find(o.operation);
  if (it == operations.end()) {
    *error = "unknown operation " + o.operation;
    return CallOutcome::kBadArguments;
  }
  const Operation& op = it->second;
  // For example, this gives "getNode takes FID" or "loginUser takes no arguments".
  const std::string usage =
      o.operation + " takes " + (op.arguments[0] ? op.arguments : "no arguments");
  // The count is checked before run(), so the closures can index a[0] up to a[maxArgs - 1] without
  // further tests.
  if (a.size() < op.minArgs || a.size() > op.maxArgs) {
    *error = usage;
    return CallOutcome::kBadArguments;
  }
  // run() comes first because numbers are parsed inside it; only afterwards does numbersOk say
  // whether they were fine.
  bool ok = op.run();
  // A malformed number outranks the call's result, and the caller prints usage instead of the
  // client's error.
  if (!numbersOk) {
    *error = usage + " (numbers in decimal, lock flag true or false)";
    return CallOutcome::kBadArguments;
  }
  // A null client means validation only, and everything got this far.
  if (!client) return CallOutcome::kSuccess;
  return ok ? CallOutcome::kSuccess : CallOutcome::kFailure;
}

}  // namespace vxa
