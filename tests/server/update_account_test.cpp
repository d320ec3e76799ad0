// The update account and the signed update folder: the account every engine
// logs into can read but never change its tree, and update-publish signs
// exactly what the update folder holds, with the version text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "update/signature/update_manifest.h"
#include "update/signature/update_public_key.h"
#include "update/signature/update_signature_file.h"
#include "update/signature/update_signing_key.h"
#include "server/admin_command_line.h"
#include "server/update_publisher.h"
#include "service_fixture.h"
#include "siteapi/content_hash.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Every refused change must carry this text; tests match it as a substring of the answer's
// message.
const char kReadOnly[] = "The update account can only read";

// Gives the hex text ContentHasher makes for the bytes, which expectedManifest records as each
// file's hash.
std::string sha256Of(const std::string& bytes) {
  ContentHasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.hex();
}

// A release folder published into the update account of the fixture's
// service, signed with a key of the test's own.
class UpdateAccount : public StoreParameterised<ServiceFixture> {
 protected:
  // Each test gets a freshly generated signing key and a release of three files, two at the top
  // and one in lib. The first publish therefore signs four items: three files and the lib folder.
  void SetUp() override {
    ServiceFixture::SetUp();
    std::string err;
    ASSERT_TRUE(UpdateSigningKey::generate(key_, err)) << err;
    release_ = other_.file("release");
    ASSERT_TRUE(writeFile(release_ + "/engine", "program 4.1.0.13"));
    ASSERT_TRUE(writeFile(release_ + "/readme.txt", "notes"));
    ASSERT_TRUE(writeFile(release_ + "/lib/data.txt", "data"));
    publishRelease("4.1.0.13");
  }

  // A fresh UpdatePublisher on the fixture's storage and clock for each call. A failed ASSERT here
  // only ends this helper, so callers carry on after it.
  void publishRelease(const std::string& version) {
    std::string err;
    ASSERT_TRUE(UpdatePublisher(*storage_, *now_).publish(release_, version, key_, report_, err))
        << err;
  }

  // "type parent name version description" lines of the account's whole tree.
  std::string tree(const Login& as) {
    std::string out;
    // light is false so that currentVersion and description come back for every node. The text
    // lets a test compare the whole tree before and after.
    AnswerView all = call("getDescendantNodes", {I("fid", 0), B("light", false)}, &as);
    for (const Members& n : all.nodes()) {
      out += n.at("nodeType") + " " + n.at("parentFID") + " " + n.at("name") + " " +
             n.at("currentVersion") + " " + n.at("description") + "\n";
    }
    return out;
  }

  int32_t fidIn(const Login& as, int32_t parent, const std::string& name) {
    // atoi turns a missing or non-numeric fid into 0, so callers check that the result is greater
    // than zero.
    AnswerView list = call("getChildNodes", {I("fid", parent)}, &as);
    return std::atoi(list.node(name)["fid"].c_str());
  }

  // The manifest update-publish should have signed for the release folder.
  UpdateManifest expectedManifest(const std::string& version,
                                  const std::map<std::string, std::string>& files,
                                  const std::vector<std::string>& folders) {
    UpdateManifest m(version);
    std::string err;
    // Files come from a std::map, so they are added in sorted path order.
    for (const auto& [path, content] : files) EXPECT_TRUE(m.addFile(path, sha256Of(content), err));
    for (const auto& path : folders) EXPECT_TRUE(m.addFolder(path, err));
    return m;
  }

  TempDir other_;
  std::string release_;
  UpdateSigningKey key_;
  UpdatePublishReport report_;
};

VXA_ON_EVERY_STORE(UpdateAccount);

TEST_P(UpdateAccount, EveryCallThatWouldChangeItsTreeIsRefused) {
  // Finds the release SetUp published: the KTE folder, the KTE.sig file beside it and three
  // entries inside KTE.
  Login orchid = login(kUpdateLogin, kUpdatePassword, "ltdcrds14796");
  const int32_t top = topFolder(orchid);
  const int32_t kte = fidIn(orchid, top, "KTE");
  const int32_t sig = fidIn(orchid, top, "KTE.sig");
  const int32_t engine = fidIn(orchid, kte, "engine");
  const int32_t readme = fidIn(orchid, kte, "readme.txt");
  const int32_t lib = fidIn(orchid, kte, "lib");
  // Prints the stored tree when a lookup failed, so the reason shows in the test output.
  ASSERT_TRUE(kte > 0 && sig > 0 && engine > 0 && readme > 0 && lib > 0) << tree(orchid);
  const std::string before = tree(orchid);

  // Every kind of change, aimed at new and existing names, at files, folders and the signature,
  // and at new versions of existing files.
  const std::vector<std::pair<std::string, std::vector<Arg>>> calls = {
      {"createFolder", {S("folderName", "new"), S("description", ""), I("parentFid", kte)}},
      {"createFolder", {S("folderName", "lib"), S("description", ""), I("parentFid", kte)}},
      {"createTeamroom", {S("teamroomName", "room"), S("description", "")}},
      {"deleteFile", {I("fid", readme)}},
      {"deleteFile", {I("fid", sig)}},
      {"deleteFolder", {I("fid", lib)}},
      {"deleteFolder", {I("fid", kte)}},
      {"moveFid", {I("fid", readme), I("newParentFid", top)}},
      {"moveFid", {I("fid", sig), I("newParentFid", kte)}},
      {"setFidProperties", {I("fid", kte), S("description", "9.9.9.9")}},
      {"setFidProperties", {I("fid", engine), S("name", "engine2")}},
      {"lockFile", {I("fid", engine), I("version", 0), B("shouldLock", true)}},
      {"publishFile",
       {S("absoluteLocalFileName", "/x/evil"), S("teamroomFileName", "evil"), S("description", ""),
        I("parentFid", kte), S("machineId", orchid.machine), B("versionPublish", false)}},
      {"publishFile",
       {S("absoluteLocalFileName", "/x/engine"), S("description", ""), I("fid", engine),
        B("versionPublish", true), S("machineId", orchid.machine)}},
      {"publishFile",
       {S("absoluteLocalFileName", "/x/KTE.sig"), S("description", ""), I("fid", sig),
        B("versionPublish", true), S("machineId", orchid.machine)}},
  };
  // Each call must be refused and must hand out no upload ticket, because a ticket would let bytes
  // arrive later through the upload path.
  for (const auto& [method, args] : calls) {
    AnswerView answer = call(method, args, &orchid);
    EXPECT_THAT(answer.message(), HasSubstr(kReadOnly)) << method << ": " << answer.text();
    EXPECT_FALSE(answer.has("ticket")) << method;
  }
  // Through the fixture's whole publish path: no ticket, so no upload.
  EXPECT_THAT(publish(orchid, kte, "evil2", "payload"), HasSubstr(kReadOnly));
  // Same for a new version of an existing file.
  EXPECT_THAT(publishVersion(orchid, readme, "payload"), HasSubstr(kReadOnly));
  // The login is matched without regard to case, and so is the refusal.
  Login upper = login("ORCHID", kUpdatePassword);
  // The refusal holds when the login is written in upper case.
  EXPECT_THAT(call("setFidProperties", {I("fid", kte), S("description", "9.9")}, &upper).message(),
              HasSubstr(kReadOnly));

  // None of the refused calls changed any node, version or description.
  EXPECT_EQ(tree(orchid), before);
  // Reading, as the engine's update check does, still works.
  EXPECT_EQ(call("getNode", {I("fid", kte)}, &orchid).node("KTE")["description"], "4.1.0.13");
  // The KTE folder's description holds the version text that SetUp published.
  EXPECT_EQ(retrieve(orchid, readme), "notes");
  EXPECT_EQ(call("keepSessionAlive", {}, &orchid).message(), "");
  EXPECT_EQ(call("getUserAccount", {}, &orchid).message(), "");

  // Other accounts are not read-only.
  addAccount("alice", "secret");
  // The same calls from an ordinary account still change its tree.
  Login alice = login("alice", "secret");
  EXPECT_GT(createFolder(alice, topFolder(alice), "mine"), 0);
}

TEST_P(UpdateAccount, TheSignatureCoversExactlyTheStoredFilesAndTheVersionText) {
  Login orchid = login(kUpdateLogin, kUpdatePassword);
  const int32_t top = topFolder(orchid);
  // Fetches and parses KTE.sig again on each call, so each use sees the latest publish.
  auto signatureFile = [&] {
    UpdateSignatureFile file;
    std::string err;
    EXPECT_TRUE(UpdateSignatureFile::parse(retrieve(orchid, fidIn(orchid, top, "KTE.sig")), file,
                                           err))
        << err;
    return file;
  };
  UpdatePublicKey publicKey;
  std::string err;
  ASSERT_TRUE(UpdatePublicKey::fromText(key_.publicText(), publicKey, err)) << err;
  // A second, unrelated key pair shows that the signature is bound to the test's own key.
  UpdateSigningKey otherKey;
  ASSERT_TRUE(UpdateSigningKey::generate(otherKey, err)) << err;
  UpdatePublicKey otherPublic;
  ASSERT_TRUE(UpdatePublicKey::fromText(otherKey.publicText(), otherPublic, err)) << err;

  UpdateSignatureFile first = signatureFile();
  EXPECT_EQ(first.signedBytes,
            expectedManifest("4.1.0.13",
                             {{"engine", "program 4.1.0.13"},
                              {"readme.txt", "notes"},
                              {"lib/data.txt", "data"}},
                             {"lib"})
                .signedBytes());
  EXPECT_TRUE(publicKey.verify(first.signedBytes, first.signature));
  EXPECT_FALSE(otherPublic.verify(first.signedBytes, first.signature));
  // Four items: three files plus the lib folder.
  EXPECT_EQ(report_.signedItems, 4);

  // A new release: one file changed, one gone, a folder with a file added.
  ASSERT_TRUE(writeFile(release_ + "/engine", "program 4.1.0.14"));
  // The release now drops readme.txt and gains plugins/a/b.so, so the folders plugins and
  // plugins/a join the manifest.
  std::filesystem::remove(release_ + "/readme.txt");
  ASSERT_TRUE(writeFile(release_ + "/plugins/a/b.so", "plugin"));
  publishRelease("4.1.0.14");
  UpdateSignatureFile second = signatureFile();
  EXPECT_EQ(second.signedBytes,
            expectedManifest("4.1.0.14",
                             {{"engine", "program 4.1.0.14"},
                              {"lib/data.txt", "data"},
                              {"plugins/a/b.so", "plugin"}},
                             {"lib", "plugins", "plugins/a"})
                .signedBytes());
  EXPECT_TRUE(publicKey.verify(second.signedBytes, second.signature));
  // The old signature does not match the new bytes, because both the files and the version text
  // changed.
  EXPECT_FALSE(publicKey.verify(second.signedBytes, first.signature));

  // Publishing again with the same files and version text signs the same bytes.
  publishRelease("4.1.0.14");
  // Comparing the whole text, signature included, requires that the same key signing the same
  // bytes gives the same output.
  EXPECT_EQ(signatureFile().text(), second.text());
}

TEST_P(UpdateAccount, StoredBytesChangedBehindTheirRecordsAreReplacedBeforeSigning) {
  Login orchid = login(kUpdateLogin, kUpdatePassword);
  const int32_t top = topFolder(orchid);
  const int32_t readme = fidIn(orchid, fidIn(orchid, top, "KTE"), "readme.txt");
  // Someone with the data folder changes the stored bytes; the record still
  // names the old content's hash, so an upload of "notes" adds no version.
  std::string blob, err;
  // Asks the node store where the current bytes of readme.txt live, then overwrites that blob
  // directly so the record's hash no longer matches.
  int64_t size = 0;
  int32_t version = 0;
  AccountRecord account;
  ASSERT_TRUE(storage_->accounts().findByLogin(kUpdateLogin, account));
  ASSERT_TRUE(storage_->nodes().resolveVersion(account.id, readme, 0, blob, size, version, err)) << err;
  ASSERT_TRUE(writeFile(storage_->blobs().pathOf(blob), "evil!"));
  ASSERT_EQ(retrieve(orchid, readme), "evil!");

  // Publishing the same release again must notice the mismatch. Otherwise the same-content rule
  // would treat "notes" as already stored and sign content that is not there.
  publishRelease("4.1.0.13");
  // The fid is looked up again rather than reused from before the publish.
  const int32_t again = fidIn(orchid, fidIn(orchid, top, "KTE"), "readme.txt");
  EXPECT_EQ(retrieve(orchid, again), "notes");
  UpdateSignatureFile file;
  ASSERT_TRUE(UpdateSignatureFile::parse(retrieve(orchid, fidIn(orchid, top, "KTE.sig")), file, err))
      << err;
  EXPECT_EQ(file.signedBytes, expectedManifest("4.1.0.13",
                                               {{"engine", "program 4.1.0.13"},
                                                {"readme.txt", "notes"},
                                                {"lib/data.txt", "data"}},
                                               {"lib"})
                                  .signedBytes());
}

TEST_P(UpdateAccount, KeysAreMadeOnceAndUpdatePublishSignsOnlyWithAPrivateKey) {
  const std::string prefix = other_.file("keys/release");
  std::filesystem::create_directories(other_.file("keys"));
  const std::string data = other_.file("data");
  std::ostringstream out, errs;
  AdminCommandLine admin(out, errs);
  // Writes prefix.key and prefix.pub and prints the public text.
  ASSERT_EQ(admin.run({"update-key", "--out", prefix}, {}), 0) << errs.str();

  const std::string privateText = readFile(prefix + ".key");
  const std::string publicText = readFile(prefix + ".pub");
  struct stat st {};
  ASSERT_EQ(::stat((prefix + ".key").c_str(), &st), 0);
  // The private key file may be read and written only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  UpdateSigningKey made;
  std::string err;
  ASSERT_TRUE(UpdateSigningKey::fromText(privateText, made, err)) << err;
  // The public text derived from the saved private key matches the .pub file.
  EXPECT_EQ(made.publicText(), publicText);
  EXPECT_THAT(out.str(), HasSubstr(publicText));

  // A second run never replaces the key.
  EXPECT_EQ(admin.run({"update-key", "--out", prefix}, {}), 1);
  // The refusal exits with 1 and leaves both files as they were.
  EXPECT_THAT(errs.str(), HasSubstr("never overwritten"));
  EXPECT_EQ(readFile(prefix + ".key"), privateText);
  EXPECT_EQ(readFile(prefix + ".pub"), publicText);

  // Half a pair left behind is not completed: nothing is written, and the
  // file that is there stays as it was.
  for (const char* there : {".pub", ".key"}) {
    // For each suffix, writes only that half and expects the other one never to be created.
    const std::string half = other_.file(std::string("keys/half") + there);
    const std::string other = other_.file(std::string("keys/half") + (there[1] == 'p' ? ".key" : ".pub"));
    writeFile(half, "kept");
    EXPECT_EQ(admin.run({"update-key", "--out", other_.file("keys/half")}, {}), 1);
    EXPECT_EQ(readFile(half), "kept");
    EXPECT_FALSE(std::filesystem::exists(other));
    std::filesystem::remove(half);
  }

  // The public key file, or no key at all, publishes nothing.
  EXPECT_EQ(admin.run({"update-publish", "--data", data, "--key", prefix + ".pub", release_, "5"},
                      {}),
            1);
  // A public key file given as --key is rejected with status 1. Leaving out --key gives status 2.
  EXPECT_THAT(errs.str(), HasSubstr("not an update private key"));
  EXPECT_EQ(admin.run({"update-publish", "--data", data, release_, "5"}, {}), 2);
  // Neither failed run created the data folder.
  EXPECT_FALSE(std::filesystem::exists(data));

  ASSERT_EQ(admin.run({"update-publish", "--data", data, "--key", prefix + ".key", release_, "5"},
                      {}),
            0)
      << errs.str();
  // Publishing the same release signs the same four items.
  EXPECT_THAT(out.str(), HasSubstr("signed 4 files and folders and the version text"));
  // Drops the final newline of the .pub text so it matches the printed line.
  std::string line = publicText.substr(0, publicText.size() - 1);
  EXPECT_THAT(out.str(), HasSubstr("with " + line));
}

}  // namespace
}  // namespace vxa::test
