/*
 * Builds a SiteService over a fresh data folder and drives it in-process, the way the servlets do.
 * SetUp fills the config, creates a PostgreSQL database when the suite asks for one, and calls
 * reopen, which builds the storage and then the service on it. The service reads the time through
 * a lambda that shares the now_ counter, so a test moves the clock without reopening. Requests go
 * through call, which adds the session and the method's bean name. publish, publishVersion and
 * retrieve chain an RPC with an upload or download and turn an RPC error into a string starting
 * "RPC ".
 */
#include "service_fixture.h"

#include <map>

#include "test_key.h"

namespace vxa::test {

// The map is built once, on the first call.
std::string beanFor(const std::string& method) {
  static const std::map<std::string, std::string> kBeans = {
      {"loginUser", "LoginUserRequestObject"},
      {"keepSessionAlive", "NoArgsRequestObject"},
      {"getUserAccount", "NoArgsRequestObject"},
      {"logoutUser", "LogOutUserRequestObject"},
      {"getNode", "GetNodeRequestObject"},
      {"getChildNodes", "GetChildNodesRequestObject"},
      {"getDescendantNodes", "GetDescendantNodesRequestObject"},
      {"createFolder", "CreateFolderRequestObject"},
      {"createTeamroom", "CreateTeamroomRequestObject"},
      {"deleteFile", "DeleteFileRequestObject"},
      {"deleteFolder", "DeleteFolderRequestObject"},
      {"moveFid", "MoveFidRequestObject"},
      {"lockFile", "LockFileRequestObject"},
      {"setFidProperties", "SetFidPropertiesRequestObject"},
      {"publishFile", "PublishFileRequestObject"},
      {"retrieveFile", "RetrieveFileRequestObject"},
      {"getVersionsForFid", "GetVersionsForFidRequestObject"},
      {"createUser", "CreateUserRequestObject"},
  };
  auto it = kBeans.find(method);
  // A method missing from the map still gets a bean name, so the request is sent anyway.
  return it == kBeans.end() ? "UnknownRequestObject" : it->second;
}

void ServiceFixture::SetUp() {
  config_.passwordIterations = 1;  // hashing speed is not under test here
  config_.sessionSeconds = 3600;
  config_.ticketSeconds = 60;
  config_.lockSeconds = 600;
  // StoreParameterised overrides storeKind; a failed ASSERT here ends SetUp, and gtest then skips
  // the test body.
  if (storeKind() == StoreKind::kPostgres) {
    std::string err;
    ASSERT_TRUE(pg_.create(err)) << err;
    config_.databaseUrl = pg_.url();
  }
  reopen();
}

void ServiceFixture::TearDown() {
  // The connections close before their database is dropped.
  service_.reset();
  // The service is reset before the storage it was built on.
  storage_.reset();
  pg_.drop();
}

void ServiceFixture::reopen() {
  // Same order as TearDown: the service holds a reference to *storage_, so it goes first.
  service_.reset();
  storage_.reset();
  storage_ = std::make_unique<SiteStorage>(config_);
  ServerKey key;
  // Every open uses the same fixed test key, parsed from its storage text.
  ASSERT_TRUE(key.fromStorageText(kTestKeyStorage));
  std::string err;
  ASSERT_TRUE(storage_->open(dir_.path(), err, &key)) << err;
  // The lambda copies the shared_ptr, not the value, so it keeps the counter alive and each call
  // reads the latest time the test stored.
  auto now = now_;
  service_ = std::make_unique<SiteService>(*storage_, config_, [now] { return now->load(); });
}

void ServiceFixture::addAccount(const std::string& login, const std::string& password,
                                int64_t quota, std::optional<int64_t> expires) {
  AccountChange change;
  change.password = password;
  change.quota = quota;
  change.expires = expires;
  bool created = false;
  std::string err;
  // The change is stamped with the current test clock.
  ASSERT_TRUE(storage_->accounts().addOrUpdate(login, change, *now_, created, err)) << err;
}

Login ServiceFixture::login(const std::string& login, const std::string& password,
                            const std::string& machine) {
  std::vector<Arg> args = {S("siteName", "site"), S("userLoginid", login),
                           S("userPassword", password)};
  // machineid is sent only when one is given; the answer's machineid is kept in the Login either
  // way.
  if (!machine.empty()) args.push_back(S("machineid", machine));
  AnswerView answer = call("loginUser", args);
  // EXPECT rather than ASSERT, so a refused login still returns a Login, with whatever the answer
  // holds.
  EXPECT_EQ(answer.message(), "");
  return {answer.value("sessionid"), answer.value("machineid")};
}

AnswerView ServiceFixture::call(const std::string& method, std::vector<Arg> args,
                                const Login* as) {
  if (as != nullptr) args.insert(args.begin(), S("sessionid", as->session));
  return AnswerView(service_->handleRpc(requestText(method, beanFor(method), args)));
}

int32_t ServiceFixture::topFolder(const Login& as) {
  AnswerView top = call("getChildNodes", {I("fid", 0)}, &as);
  for (const Members& m : top.nodes()) {
    // The top folder is the node of type "3"; if there is none, the test is marked failed and 0 is
    // returned.
    if (m.at("nodeType") == "3") return std::atoi(m.at("fid").c_str());
  }
  ADD_FAILURE() << "no top-level folder: " << top.text();
  return 0;
}

int32_t ServiceFixture::createFolder(const Login& as, int32_t parent, const std::string& name) {
  AnswerView a = call("createFolder",
                      {S("folderName", name), S("description", ""), I("parentFid", parent)}, &as);
  EXPECT_EQ(a.message(), "");
  // atoi gives 0 when the answer has no fid.
  return std::atoi(a.value("fid").c_str());
}

std::string ServiceFixture::publish(const Login& as, int32_t parent, const std::string& name,
                                    const std::string& bytes) {
  AnswerView a = call("publishFile",
                      {S("absoluteLocalFileName", "/home/u/" + name), S("teamroomFileName", name),
                       S("description", ""), I("parentFid", parent), S("machineId", as.machine),
                       B("versionPublish", false)},
                      &as);
  // An RPC error is returned as "RPC " plus its message, so tests can tell it apart from the
  // upload's own answer.
  if (!a.message().empty()) return "RPC " + a.message();
  // The upload body is the ticket followed directly by the file bytes.
  return uploadBody(a.value("ticket") + bytes);
}

std::string ServiceFixture::publishVersion(const Login& as, int32_t fid, const std::string& bytes) {
  AnswerView a = call("publishFile",
                      {S("absoluteLocalFileName", "/home/u/x"), S("description", ""),
                       I("fid", fid), B("versionPublish", true), S("machineId", as.machine)},
                      &as);
  if (!a.message().empty()) return "RPC " + a.message();
  return uploadBody(a.value("ticket") + bytes);
}

std::string ServiceFixture::retrieve(const Login& as, int32_t fid, int32_t version) {
  AnswerView a = call("retrieveFile",
                      {S("machineid", as.machine), I("version", version), I("fid", fid),
                       S("outputDirectory", "/home/u/out")},
                      &as);
  if (!a.message().empty()) return "RPC " + a.message();
  return downloadBody(a.value("requestID"));
}

std::string ServiceFixture::uploadBody(const std::string& body, std::size_t piece) {
  // The whole size is declared up front. Feeding in pieces of 7 bytes by default crosses chunk
  // boundaries, e.g. a 20-byte body goes in as 7, 7 and 6. After a refused feed, finish still
  // gives the answer.
  auto upload = service_->newUpload(body.size());
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!upload->feed(body.data() + at, std::min(piece, body.size() - at))) break;
  }
  return upload->finish();
}

std::string ServiceFixture::downloadBody(const std::string& requestId) {
  auto download = service_->newDownload();
  std::string err;
  if (!download->open(requestId, err)) return "EXCEPTION " + err;
  std::string all, chunk;
  // Asks for 5 bytes at a time at the current offset until all size() bytes have arrived, then
  // marks the download complete.
  while (all.size() < download->size()) {
    if (!download->read(all.size(), 5, chunk)) return "read failed";
    all += chunk;
  }
  download->complete();
  return all;
}

}  // namespace vxa::test
