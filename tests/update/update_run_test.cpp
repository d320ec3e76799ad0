/*
 * Tests runUpdate end to end against an in-memory server tree (FakeServer, reached through
 * FakeTree, which the environment's connect hook returns as the RemoteTree), a scratch
 * installation, a settings store and a recording UI. The fixture builds an installation and
 * publishes an update folder on the fake server. Unless a case signs it itself, run() signs that
 * folder's manifest with the test key just before it calls runUpdate. Each table-driven test
 * resets the server, events and folders between cases, arranges one situation through a lambda,
 * then checks the outcome, the UI events, the log, the installation snapshot and the download
 * folder. Server calls and the folders that files were retrieved into are recorded, so tests can
 * assert what was and was not fetched.
 */
#include "update/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "settings/settings_store.h"
#include "update/signature/update_manifest.h"
#include "update/signature/update_signature_file.h"
#include "update/signature/update_signing_key.h"
#include "siteapi/content_hash.h"
#include "update_test_support.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::RecordingUi;
using testing::ScratchDir;
using testing::snapshot;
using testing::writeFile;

// An in-memory account tree standing in for the server.
struct FakeServer {
  // One node together with its file content. With failRetrieve set, "brand new" (9 bytes) arrives
  // as its first 9/2 = 4 bytes, "bran", before retrieve reports failure.
  struct Item {
    NodeObject node;
    std::string content;
    bool failRetrieve = false;  // writes half the content, then fails
    bool failList = false;
  };
  // Keyed by fid. A node listed in children but missing here is looked up through operator[] and
  // comes back as a default node.
  std::map<int32_t, Item> items;
  // Lists are in listing order. Cases may reorder them, or make a folder list itself.
  std::map<int32_t, std::vector<int32_t>> children;  // 0 is the top level
  bool loginSucceeds = true;
  bool topLevelListFails = false;
  // One line per login, children and retrieve call, in call order. node() lookups are not
  // recorded.
  std::vector<std::string> calls;
  // The folder of every retrieved file, as "<path> <mode> <owner uid>".
  std::vector<std::string> retrievedInto;
  // Starting at 100 keeps every fid clear of 0, the key of the top level.
  int32_t nextFid = 100;

  // Appends the new fid to its parent's list, so listing order is add order. creationDate is
  // 1300000000 plus the fid (fid 100 gives 1300000100), so each node has its own time, which the
  // install test compares with the file's mtime.
  int32_t add(int32_t parent, std::optional<std::string> name, int32_t type,
              std::string content = {}, std::optional<std::string> description = {}) {
    Item item;
    item.node.fid = nextFid++;
    item.node.name = std::move(name);
    item.node.nodeType = type;
    item.node.parentFID = parent;
    item.node.description = std::move(description);
    item.node.creationDate = 1300000000 + item.node.fid;
    item.content = std::move(content);
    items[item.node.fid] = item;
    children[parent].push_back(item.node.fid);
    return item.node.fid;
  }
};

// Holds a reference, so the FakeServer must outlive the tree. Assigning a new FakeServer to the
// fixture's server_ is seen by the next tree made.
class FakeTree : public RemoteTree {
 public:
  explicit FakeTree(FakeServer& server) : s_(server) {}

  bool login(const std::string& id, const std::string& password, const std::string& machine) override {
    s_.calls.push_back("login " + id + " " + password + " " + machine);
    return s_.loginSucceeds;
  }
  std::optional<std::vector<NodeObject>> children(int32_t fid) override {
    s_.calls.push_back("children " + std::to_string(fid));
    // The count check comes first, so asking about an unknown fid never inserts an item through
    // operator[].
    if ((fid == 0 && s_.topLevelListFails) || (s_.items.count(fid) && s_.items[fid].failList)) {
      return std::nullopt;
    }
    std::vector<NodeObject> out;
    // operator[] yields an empty list for a fid with no children, so listing an unknown folder
    // succeeds with nothing in it.
    for (int32_t child : s_.children[fid]) out.push_back(s_.items[child].node);
    return out;
  }
  std::optional<NodeObject> node(int32_t fid) override {
    if (!s_.items.count(fid)) return std::nullopt;
    return s_.items[fid].node;
  }
  bool retrieve(int32_t fid, const std::string& path) override {
    s_.calls.push_back("retrieve " + std::to_string(fid));
    // Records the target folder's permission bits and owner before anything is written, for
    // example "<folder> 700 <uid>". Tests take the path back as the text before the first space.
    const std::string folder = fs::path(path).parent_path().string();
    struct stat st {};
    ::lstat(folder.c_str(), &st);
    std::ostringstream where;
    where << folder << " " << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid;
    s_.retrievedInto.push_back(where.str());
    // at() throws for a fid the server does not hold, rather than inventing an empty item.
    const auto& item = s_.items.at(fid);
    if (item.failRetrieve) {
      // Leaves a half-written file behind, as a broken download would, so tests can check that the
      // run removes it.
      writeFile(path, item.content.substr(0, item.content.size() / 2));
      return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << item.content;
    // Reports whether the stream is still good after the content was written.
    return static_cast<bool>(out);
  }
  // This text surfaces in failure reasons, for example "cannot download the update signature
  // KTE.sig: fake failure".
  std::string errorText() const override { return "fake failure"; }

 private:
  FakeServer& s_;
};

// The committed test-only key pair that the fake updates are signed with.
const UpdateSigningKey& testKey() {
  // Read once, on first use. A parse failure is recorded by EXPECT_TRUE, but the lambda still
  // returns the default key.
  static const UpdateSigningKey key = [] {
    UpdateSigningKey k;
    std::string err;
    EXPECT_TRUE(UpdateSigningKey::fromText(readFile(VXA_TEST_UPDATE_KEY_PREFIX ".key"), k, err)) << err;
    return k;
  }();
  return key;
}

// An installation at 4.1.0.12 in a scratch folder, a settings key of its own,
// and an update folder on the fake server, signed (with the test key, when
// run() starts) into "KTE.sig" beside it unless a case signs it itself.
// Members are public: the case tables arrange them from lambdas.
class UpdateRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    env_.updatePublicKey = readFile(VXA_TEST_UPDATE_KEY_PREFIX ".pub");
    makeInstallation(dir_ / "Engine");
    context_.ui = &ui_;
    // The lock release becomes an event, so tests can check that it comes after the notices close
    // and before the new program starts.
    context_.releaseInstanceLock = [this] { events_.push_back("release lock"); };

    env_.settings = &settings_;
    env_.runningVersion = {12, 0, 1, 4};
    env_.downloadParent = dir_ / "cache/nimbrel";
    // Each run gets a fresh FakeTree over the same server_, so a case that replaces server_ takes
    // effect on its next run.
    env_.connect = [this] { return std::make_unique<FakeTree>(server_); };
    // Records the start and reports success. One test swaps this for a start that fails.
    env_.startProgram = [this](const std::string& program, std::string&) {
      events_.push_back("start " + program);
      return true;
    };
    env_.log = [this](const std::string& line) { log_.push_back(line); };
  }

  // The old installation: the program and two more files.
  void makeInstallation(const std::string& folder) {
    install_ = folder;
    fs::remove_all(install_);
    writeFile(install_ + "/engine", "old program", 0755);
    writeFile(install_ + "/readme.txt", "old readme", 0644);
    writeFile(install_ + "/lib/data.bin", "old data", 0600);
    before_ = snapshot(install_);
    context_.installDir = install_;
    context_.programPath = install_ + "/engine";
  }

  // The account's top level with the update folder and the new files.
  void publish(const std::string& version, const std::string& folderName = "KTE") {
    // Resetting sig_ and signOnRun_ makes the next run() sign this new tree and add a fresh
    // KTE.sig node.
    sig_ = 0;
    signOnRun_ = true;
    // The top-level node has type 3. The update folder has type 2, and its description carries the
    // version text. "lib" has type 2 and "extra" type 0; manifestOfKte treats both as folders.
    top_ = server_.add(0, "orchid", 3);
    kte_ = server_.add(top_, folderName, 2, "", version);
    server_.add(kte_, "engine", 1, "new program");
    server_.add(kte_, "readme.txt", 1, "new readme");
    int32_t lib = server_.add(kte_, "lib", 2);
    server_.add(lib, "data.bin", 1, "new data");
    int32_t extra = server_.add(lib, "extra", 0);
    newFile_ = server_.add(extra, "new.txt", 1, "brand new");
  }

  // The manifest of what the fake update folder holds now, as the publisher
  // makes it from the server's tree.
  UpdateManifest manifestOfKte() {
    // The version text goes into the manifest. A folder without a description gives an empty
    // version.
    UpdateManifest m(server_.items[kte_].node.description.value_or(""));
    std::set<int32_t> visited;
    std::function<void(int32_t, const std::string&)> walk = [&](int32_t fid, const std::string& path) {
      // The visited set stops the walk when a folder lists itself or is listed twice.
      if (!visited.insert(fid).second) return;
      for (int32_t child : server_.children[fid]) {
        const auto& item = server_.items[child];
        // Unnamed nodes are left out. Nodes of any type other than 0, 1 or 2 are also left out by
        // the branches below.
        if (!item.node.name) continue;
        // Paths are relative to the update folder, for example "lib/extra/new.txt".
        const std::string p = path.empty() ? *item.node.name : path + "/" + *item.node.name;
        std::string err;
        if (item.node.nodeType == 1) {
          ContentHasher hasher;
          hasher.update(item.content.data(), item.content.size());
          m.addFile(p, hasher.hex(), err);
        } else if (item.node.nodeType == 0 || item.node.nodeType == 2) {
          m.addFolder(p, err);
          walk(child, p);
        }
      }
    };
    walk(kte_, "");
    return m;
  }

  // Puts the signature of the update folder's present state into "KTE.sig".
  void sign(const UpdateSigningKey& key) {
    UpdateSignatureFile file;
    file.signedBytes = manifestOfKte().signedBytes();
    std::string err;
    // On a failed signature, ASSERT_TRUE returns from sign only, before any node is written.
    ASSERT_TRUE(key.sign(file.signedBytes, file.signature, err)) << err;
    if (sig_ == 0) sig_ = server_.add(top_, "KTE.sig", 1);
    server_.items[sig_].content = file.text();
    signOnRun_ = false;
  }

  UpdateRunOutcome run() {
    // kte_ of 0 means nothing was published, so there is nothing to sign.
    if (signOnRun_ && kte_ != 0) sign(testKey());
    return runUpdate(context_, env_);
  }

  // True only when the value exists and reads as true.
  bool flag(const char* name) {
    bool value = false;
    return settings_.readFlag(name, value) && value;
  }

  // Nothing of a download stays behind.
  void expectNoDownloadLeft() {
    std::error_code ec;
    // A download parent that is missing and one that is empty both pass.
    EXPECT_TRUE(!fs::exists(env_.downloadParent) || fs::is_empty(env_.downloadParent, ec))
        << "left in " << env_.downloadParent;
  }

  // Besides the file tree, this checks that no program was started and the lock was never
  // released.
  void expectInstallationUntouched() {
    EXPECT_EQ(snapshot(install_), before_);
    EXPECT_FALSE(fs::exists(install_ + "/engine.old"));
    EXPECT_FALSE(settings_.exists(kEngineUpdatedValue));
    for (const auto& e : events_) {
      EXPECT_EQ(e.rfind("start ", 0), std::string::npos) << e;
      EXPECT_NE(e, "release lock");
    }
  }

  // Members are built in declaration order: ui_ needs events_ and settings_ needs dir_, so both
  // must stay declared after what they use.
  ScratchDir dir_;
  std::string install_;
  std::map<std::string, std::string> before_;
  std::vector<std::string> events_;
  std::vector<std::string> log_;
  RecordingUi ui_{events_};
  SettingsStore settings_{dir_ / "settings.conf"};
  FakeServer server_;
  UpdateCheckContext context_;
  UpdateRunEnvironment env_;
  // Fids of nodes made by publish, sign or a case. 0 means not made.
  int32_t top_ = 0, kte_ = 0, newFile_ = 0, evil_ = 0, sig_ = 0;
  bool signOnRun_ = true;
};

// The "show" events the UI records for the two notices, written as caption and text joined by "|".
const std::string kChecking = std::string("show ") + kUpdateNoticeCaption + "|" + kCheckingNoticeText;
const std::string kUpdating = std::string("show ") + kUpdateNoticeCaption + "|" + kUpdatingNoticeText;

TEST_F(UpdateRunTest, NoUpdateLeavesEverythingAndContinues) {
  struct Case {
    const char* name;
    std::function<void(UpdateRunTest&)> arrange;
  };
  const Case cases[] = {
      {"same version", [](UpdateRunTest& t) { t.publish("4.1.0.12"); }},
      {"older version", [](UpdateRunTest& t) { t.publish("4.1.0.11"); }},
      {"no type-3 top-level node",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // Changing the top node to type 2 leaves the account without a type-3 node.
         t.server_.items[t.top_].node.nodeType = 2;
       }},
      {"update folder under the second type-3 node only",
       [](UpdateRunTest& t) {
         // A type-3 node without the update folder is listed first. The expected result shows that
         // only the first type-3 node is searched.
         int32_t first = t.server_.add(0, "first", 3);
         t.server_.add(first, "Other", 2);
         t.publish("4.1.0.13");
       }},
      {"no child named KTE", [](UpdateRunTest& t) { t.publish("4.1.0.13", "KTE2"); }},
      {"update folder without description",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         t.server_.items[t.kte_].node.description.reset();
       }},
      {"login fails",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         t.server_.loginSucceeds = false;
       }},
      {"top level cannot be listed",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         t.server_.topLevelListFails = true;
       }},
  };
  // Each case gets a new server and an empty event list; the installation and settings are shared
  // across cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    events_.clear();
    // Forcing changes nothing here except for the same version.
    bool forcedCase = std::string(c.name) != "same version" && std::string(c.name) != "older version";
    if (forcedCase) settings_.writeText(kForceUpdateValue, "");
    c.arrange(*this);

    UpdateRunOutcome outcome = run();
    EXPECT_EQ(outcome.result, UpdateResult::ContinueStartup);
    EXPECT_FALSE(outcome.updateFound);
    EXPECT_EQ(events_, (std::vector<std::string>{kChecking, "close Checking for updates...."}));
    // The force value is used up even when nothing is installed.
    EXPECT_FALSE(settings_.exists(kForceUpdateValue));
    expectInstallationUntouched();
    EXPECT_FALSE(fs::exists(dir_ / "Engine_41012"));
  }
}

// A package install: a program folder the user cannot write is not updated
// and the server is not asked. Root may write anywhere, so each case runs
// in a child process as the unprivileged user "nobody".
TEST_F(UpdateRunTest, AProgramFolderTheUserCannotWriteIsLeftToThePackageManager) {
  // Signed here, because the child calls runUpdate directly rather than run().
  publish("4.1.0.13");
  sign(testKey());
  // Lets the unprivileged child reach the installation folder beneath the scratch folder.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t folderMode;
    bool asksTheServer;
  };
  const Case cases[] = {
      {"folder only its owner (root) may write", 0755, false},
      {"folder everyone may write", 0777, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(install_.c_str(), c.folderMode), 0);
    // The child reports through its exit code, since its gtest results would not reach the parent.
    // The codes are explained in the parent's message.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // setgid must come before setuid, because once the user id is dropped the group can no
      // longer be changed. 65534 is the user the comment above names.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
      bool connected = false;
      // A null tree stands for a failed login; connected records whether the server was asked at
      // all.
      env_.connect = [&connected]() -> std::unique_ptr<RemoteTree> {
        connected = true;
        return nullptr;  // as a failed login: the check ends there
      };
      const UpdateRunOutcome outcome = runUpdate(context_, env_);
      const bool skippedLine = std::any_of(log_.begin(), log_.end(), [&](const std::string& l) {
        return l == "Status*Update check skipped: the program folder is not writable, updates come from the "
                    "package manager|Folder*" + install_;
      });
      if (outcome.result != UpdateResult::ContinueStartup) ::_exit(21);
      if (connected != c.asksTheServer) ::_exit(22);
      // The skip line must appear exactly when the server is not asked.
      if (skippedLine == c.asksTheServer) ::_exit(23);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "20: no user nobody, 21: did not continue, 22: server asked (or not) "
                                         "wrongly, 23: skip line wrong";
    expectInstallationUntouched();
  }
  // Gives the folder back its owner-only write bits for the later checks and cleanup.
  ASSERT_EQ(::chmod(install_.c_str(), 0755), 0);
}

// With login failing, nothing is installed, yet the leftover engine.old and the force value are
// still removed. The only server call is the login.
TEST_F(UpdateRunTest, EveryCheckDeletesTheOldProgramFileAndForceUpdate) {
  writeFile(install_ + "/engine.old", "left from the last update");
  settings_.writeText(kForceUpdateValue, "yes");
  server_.loginSucceeds = false;
  EXPECT_EQ(run().result, UpdateResult::ContinueStartup);
  EXPECT_FALSE(fs::exists(install_ + "/engine.old"));
  EXPECT_FALSE(settings_.exists(kForceUpdateValue));
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"login orchid orchid ltdcrds14796"}));
}

TEST_F(UpdateRunTest, InstallsANewerVersionKeepsABackupAndStartsTheNewProgram) {
  struct Case {
    const char* version;
    const char* folderName;
    bool forced;
  };
  // The second row shows that the folder name matches regardless of case, and that a version with
  // a comma is accepted. The third shows that forcing installs the same version.
  const Case cases[] = {
      {"4.1.0.13", "KTE", false},
      {"4,2", "kte", false},      // folder name in any case, commas
      {"4.1.0.12", "Kte", true},  // the same version, forced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A fresh scratch folder per case, so an earlier case's Engine_41012 backup cannot collide
    // with this one.
    ScratchDir fresh;  // a fresh installation for each case
    makeInstallation(fresh / "Engine");
    env_.downloadParent = fresh / "cache";
    server_ = FakeServer();
    events_.clear();
    // Clears the flag the previous case set, so the later check sees this run's write.
    settings_.remove(kEngineUpdatedValue);
    if (c.forced) settings_.writeText(kForceUpdateValue, "");
    publish(c.version, c.folderName);

    UpdateRunOutcome outcome = run();
    EXPECT_EQ(outcome.result, UpdateResult::EndProcess);
    EXPECT_TRUE(outcome.updateFound);
    EXPECT_EQ(outcome.failure, "");

    // The new files, with the permission bits of the files they replace.
    EXPECT_EQ(readFile(install_ + "/engine"), "new program");
    // engine keeps 0755 and data.bin keeps 0600, the bits of the files they replace.
    EXPECT_EQ(fileMode(install_ + "/engine"), 0755u);
    EXPECT_EQ(readFile(install_ + "/readme.txt"), "new readme");
    EXPECT_EQ(readFile(install_ + "/lib/data.bin"), "new data");
    EXPECT_EQ(fileMode(install_ + "/lib/data.bin"), 0600u);
    EXPECT_EQ(readFile(install_ + "/lib/extra/new.txt"), "brand new");
    struct stat st {};
    ASSERT_EQ(::stat((install_ + "/lib/extra/new.txt").c_str(), &st), 0);
    // The new file's modification time is the server's creation date for it.
    EXPECT_EQ(st.st_mtime, server_.items[newFile_].node.creationDate);

    // The old program beside it, the old installation in the backup folder.
    EXPECT_EQ(readFile(install_ + "/engine.old"), "old program");
    // The backup beside the installation holds the old tree exactly as makeInstallation wrote it.
    EXPECT_EQ(snapshot(fresh / "Engine_41012"), before_);
    expectNoDownloadLeft();
    EXPECT_TRUE(flag(kEngineUpdatedValue));
    EXPECT_FALSE(settings_.exists(kForceUpdateValue));

    // The checking notice is hidden while the updating notice shows, both close, the lock is
    // released, and only then does the new program start.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           kChecking, "hide Checking for updates....", kUpdating,
                           "close Updating Nimbrel Sync Engine Components",
                           "close Checking for updates....", "release lock",
                           "start " + install_ + "/engine"}));
  }
}

TEST_F(UpdateRunTest, AFailedDownloadOrInstallLeavesTheInstallationAsItWas) {
  struct Case {
    const char* name;
    std::function<void(UpdateRunTest&)> arrange;
  };
  // An entry with a bad name listed first: it must be refused before the
  // server is asked for its contents.
  auto badName = [](std::optional<std::string> name, int32_t type = 1) {
    return [name, type](UpdateRunTest& t) {
      t.publish("4.1.0.13");
      t.evil_ = t.server_.add(t.kte_, name, type, "evil");
      auto& list = t.server_.children[t.kte_];
      // Rotating with middle end()-1 moves the last entry to the front: [engine, readme.txt, lib,
      // bad] becomes [bad, engine, readme.txt, lib].
      std::rotate(list.begin(), list.end() - 1, list.end());
      t.server_.add(t.evil_, "payload", 1, "evil");
    };
  };
  const Case cases[] = {
      {"a file arrives incomplete",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         t.server_.items[t.newFile_].failRetrieve = true;
       }},
      {"a sub-folder cannot be listed",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // newFile_'s parent is lib/extra, so the failure comes one level deep, after other files
         // were fetched.
         t.server_.items[t.server_.items[t.newFile_].node.parentFID].failList = true;
       }},
      {"name ..", badName("..")},
      {"folder named ..", badName("..", 2)},
      {"folder named .", badName(".", 0)},
      {"name .", badName(".")},
      {"name with a slash", badName("a/b")},
      {"name with a backslash", badName("..\\b")},
      {"empty name", badName("")},
      {"no name", badName(std::nullopt)},
      {"a folder that lists itself",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // The update folder lists itself among its own children.
         t.server_.children[t.kte_].push_back(t.kte_);
         t.server_.items[t.kte_].node.name = "KTE";
       }},
      {"no program file in the update",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // Index 0 is "engine", the first file publish adds, so the update then holds no program
         // file.
         t.server_.items[t.server_.children[t.kte_][0]].node.name = "engine2";
       }},
      {"folder for downloads open to others",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // A download parent that others may write is refused.
         fs::create_directories(t.env_.downloadParent);
         ::chmod(t.env_.downloadParent.c_str(), 0777);
       }},
      {"folder for downloads is a link",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         fs::create_directories(t.dir_ / "elsewhere");
         fs::create_directories(fs::path(t.env_.downloadParent).parent_path());
         // A download parent that is a symbolic link is refused, and nothing may land in the
         // link's target.
         fs::create_directory_symlink(t.dir_ / "elsewhere", t.env_.downloadParent);
       }},
      {"a downloaded file meets an installed folder",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         t.server_.add(t.kte_, "conflict", 1, "file");
         writeFile(t.install_ + "/conflict/inside.txt", "folder content");
         // The snapshot is retaken because this case changed the installation after
         // makeInstallation.
         t.before_ = snapshot(t.install_);
       }},
      {"a downloaded folder meets an installed file",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         int32_t folder = t.server_.add(t.kte_, "plain", 2);
         t.server_.add(folder, "inside.txt", 1, "x");
         writeFile(t.install_ + "/plain", "a file");
         t.before_ = snapshot(t.install_);
       }},
      {"relative install folder",
       [](UpdateRunTest& t) {
         t.publish("4.1.0.13");
         // Only the context changes; the files stay at the absolute path.
         t.context_.installDir = "Engine";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    evil_ = 0;
    kte_ = 0;
    events_.clear();
    log_.clear();
    // Removes what an earlier case may have left, including the link target and a backup.
    fs::remove_all(env_.downloadParent);
    fs::remove_all(dir_ / "elsewhere");
    fs::remove_all(dir_ / "Engine_41012");
    makeInstallation(dir_ / "Engine");
    c.arrange(*this);

    UpdateRunOutcome outcome = run();
    EXPECT_EQ(outcome.result, UpdateResult::ContinueStartup);
    EXPECT_TRUE(outcome.updateFound);
    EXPECT_NE(outcome.failure, "");
    expectInstallationUntouched();
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find("FAILED"), std::string::npos) << log_.back();
    EXPECT_EQ(events_.back(), "close Checking for updates....");
    expectNoDownloadLeft();
    EXPECT_TRUE(!fs::exists(dir_ / "elsewhere") || fs::is_empty(dir_ / "elsewhere"));
    // Skipped when the case added no bad entry. Otherwise neither its content nor its children may
    // have been asked for.
    for (const auto& call : server_.calls) {
      if (evil_ == 0) break;
      EXPECT_NE(call, "retrieve " + std::to_string(evil_));
      EXPECT_NE(call, "children " + std::to_string(evil_));
    }
  }
}

TEST_F(UpdateRunTest, AnIncompleteFileDoesNotStayInTheDownloadFolder) {
  publish("4.1.0.13");
  server_.items[newFile_].failRetrieve = true;
  EXPECT_EQ(run().result, UpdateResult::ContinueStartup);
  ASSERT_FALSE(server_.retrievedInto.empty());
  // The folder the failing retrieve wrote into, taken as the text before the first space, is gone.
  EXPECT_FALSE(fs::exists(server_.retrievedInto.back().substr(0, server_.retrievedInto.back().find(' '))));
  expectNoDownloadLeft();
}

// Each update is downloaded into a folder of its own that only the user
// can enter, made in the folder for downloads, and removed afterwards
// whatever the outcome.
TEST_F(UpdateRunTest, TheDownloadGoesToAFreshPrivateFolderThatIsRemovedAfterwards) {
  struct Case {
    const char* name;
    bool fails;
  } cases[] = {{"installed", false}, {"download breaks off", true}};
  // Collects each run's download folder, to compare the two names at the end.
  std::vector<std::string> folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir fresh;
    makeInstallation(fresh / "Engine");
    server_ = FakeServer();
    publish("4.1.0.13");
    if (c.fails) server_.items[newFile_].failRetrieve = true;

    UpdateRunOutcome outcome = run();
    EXPECT_EQ(outcome.result, c.fails ? UpdateResult::ContinueStartup : UpdateResult::EndProcess);
    ASSERT_FALSE(server_.retrievedInto.empty());
    // The top-level files went straight into the download folder.
    const std::string top = server_.retrievedInto.front();
    const std::string folder = top.substr(0, top.find(' '));
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(env_.downloadParent));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("update-", 0), 0u) << folder;
    // At retrieval time the folder was mode 700 and owned by the effective user.
    EXPECT_EQ(top, folder + " 700 " + std::to_string(::geteuid()));
    EXPECT_FALSE(fs::exists(folder));
    expectNoDownloadLeft();
    folders.push_back(folder);
  }
  // Two runs in a row use different folder names.
  EXPECT_NE(folders[0], folders[1]) << "the folder's name cannot be guessed from the last one";
}

TEST_F(UpdateRunTest, ANewProgramThatCannotStartStillEndsTheProcess) {
  publish("4.1.0.13");
  // Starting the new program fails; the run must still end the process and log the error.
  env_.startProgram = [](const std::string&, std::string& err) {
    err = "no such program";
    return false;
  };
  EXPECT_EQ(run().result, UpdateResult::EndProcess);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("no such program"), std::string::npos);
}

}  // namespace
}  // namespace vxa

namespace vxa {
namespace {

TEST_F(UpdateRunTest, InstallsFromADownloadFolderOnAnotherFileSystem) {
  // mkdtemp replaces the trailing XXXXXX in this buffer in place. The test is skipped unless
  // /dev/shm lies on a different device from the scratch folder, where rename(2) between the two
  // fails with EXDEV.
  std::string pattern = "/dev/shm/vxa-update-XXXXXX";
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || !mkdtemp(pattern.data())) {
    GTEST_SKIP() << "no second file system to download to";
  }
  env_.downloadParent = pattern + "/cache";
  publish("4.1.0.13");
  UpdateRunOutcome outcome = run();
  // Removed right after the run, whatever the expectations below find.
  fs::remove_all(pattern);
  EXPECT_EQ(outcome.result, UpdateResult::EndProcess) << outcome.failure;
  EXPECT_EQ(readFile(install_ + "/engine"), "new program");
  EXPECT_EQ(fileMode(install_ + "/engine"), 0755u);
  EXPECT_EQ(readFile(install_ + "/lib/extra/new.txt"), "brand new");
  EXPECT_EQ(readFile(install_ + "/engine.old"), "old program");
}

}  // namespace
}  // namespace vxa

namespace vxa {
namespace {

TEST_F(UpdateRunTest, AnUpdateThatIsNotExactlyWhatWasSignedIsNotInstalled) {
  struct Case {
    const char* name;
    std::function<void(UpdateRunTest&)> arrange;  // after publish("4.1.0.13")
    std::string reason;
    // When set, the case must make no retrieve call at all and leave no backup folder.
    bool refusedBeforeDownload = false;
  };
  UpdateSigningKey otherKey;
  std::string keyErr;
  // A second key pair that the built-in public key does not match.
  ASSERT_TRUE(UpdateSigningKey::generate(otherKey, keyErr)) << keyErr;
  // Signs with the test key, then tampers. Because sign clears signOnRun_, run() installs from the
  // tampered, unsigned state.
  auto signThen = [](std::function<void(UpdateRunTest&)> tamper) {
    return [tamper](UpdateRunTest& t) {
      t.sign(testKey());
      tamper(t);
    };
  };
  const Case cases[] = {
      {"no signature file", [](UpdateRunTest& t) { t.signOnRun_ = false; },
       "the update is not signed: there is no KTE.sig beside the update folder", true},
      {"a folder named like the signature file",
       [](UpdateRunTest& t) {
         t.signOnRun_ = false;
         // A folder node carrying the signature file's name does not count as a signature.
         t.server_.add(t.top_, "KTE.sig", 2);
       },
       "the update is not signed", true},
      {"this build trusts no key", [](UpdateRunTest& t) { t.env_.updatePublicKey = ""; },
       "this program has no usable update key built in", true},
      {"signed with another key", [&otherKey](UpdateRunTest& t) { t.sign(otherKey); },
       "the update signature does not verify with this program's update key"},
      {"a file's content changed after signing",
       signThen([](UpdateRunTest& t) { t.server_.items[t.newFile_].content = "brand evil"; }),
       "the content of \"lib/extra/new.txt\" is not the signed content"},
      {"the program file changed after signing",
       signThen([](UpdateRunTest& t) {
         // Index 0 is "engine", the program file.
         t.server_.items[t.server_.children[t.kte_][0]].content = "evil program";
       }),
       "the content of \"engine\" is not the signed content"},
      {"a file added after signing",
       signThen([](UpdateRunTest& t) {
         t.server_.add(t.server_.items[t.newFile_].node.parentFID, "added.so", 1, "x");
       }),
       "\"lib/extra/added.so\" is not part of the signed update"},
      {"an empty folder added after signing",
       signThen([](UpdateRunTest& t) { t.server_.add(t.kte_, "autostart", 2); }),
       "\"autostart\" is not part of the signed update"},
      {"a file removed after signing",
       signThen([](UpdateRunTest& t) {
         auto& list = t.server_.children[t.server_.items[t.newFile_].node.parentFID];
         list.erase(std::find(list.begin(), list.end(), t.newFile_));
       }),
       "the signed file \"lib/extra/new.txt\" is missing"},
      {"the version text changed after signing",
       signThen([](UpdateRunTest& t) { t.server_.items[t.kte_].node.description = "4.1.0.99"; }),
       "the version text \"4.1.0.99\" is not the signed \"4.1.0.13\""},
      {"the signed bytes replaced, the signature kept",
       signThen([](UpdateRunTest& t) {
         // Re-derives the signed bytes from the changed tree but keeps the old signature, so the
         // bytes match the tree while the signature no longer matches the bytes.
         t.server_.items[t.newFile_].content = "brand evil";
         UpdateSignatureFile file;
         std::string err;
         ASSERT_TRUE(UpdateSignatureFile::parse(t.server_.items[t.sig_].content, file, err));
         file.signedBytes = t.manifestOfKte().signedBytes();
         t.server_.items[t.sig_].content = file.text();
       }),
       "the update signature does not verify with this program's update key"},
      {"the signature file is not one",
       signThen([](UpdateRunTest& t) { t.server_.items[t.sig_].content = "<html>not found</html>"; }),
       "the update signature cannot be read"},
      {"the signature file cannot be downloaded",
       signThen([](UpdateRunTest& t) { t.server_.items[t.sig_].failRetrieve = true; }),
       "cannot download the update signature KTE.sig: fake failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    events_.clear();
    log_.clear();
    // Restores the key that one case empties.
    env_.updatePublicKey = readFile(VXA_TEST_UPDATE_KEY_PREFIX ".pub");
    // Removes folders that an earlier case's run may have left.
    fs::remove_all(dir_ / "tmp/KTE");
    fs::remove_all(dir_ / "Engine_41012");
    makeInstallation(dir_ / "Engine");
    publish("4.1.0.13");
    c.arrange(*this);

    UpdateRunOutcome outcome = run();
    EXPECT_EQ(outcome.result, UpdateResult::ContinueStartup);
    EXPECT_TRUE(outcome.updateFound);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    ASSERT_FALSE(log_.empty());
    // The last log line is exactly the failure status followed by this outcome's reason.
    EXPECT_EQ(log_.back(), "Status*Updating Nimbrel Sync Engine Components FAILED|Reason*" +
                               outcome.failure);
    expectInstallationUntouched();
    EXPECT_EQ(events_.back(), "close Checking for updates....");
    // Nothing unchecked is left where a later run could pick it up.
    EXPECT_TRUE(!fs::exists(env_.downloadParent) || fs::is_empty(env_.downloadParent));
    if (c.refusedBeforeDownload) {
      for (const auto& call : server_.calls) EXPECT_EQ(call.rfind("retrieve", 0), std::string::npos);
      EXPECT_FALSE(fs::exists(dir_ / "Engine_41012"));
    }
  }
}

// Every run downloads into a folder of its own: what an earlier run left
// beside it (a crashed run's folder, a stray file) is never installed.
TEST_F(UpdateRunTest, WhatAnEarlierRunLeftInTheDownloadFolderIsNeverInstalled) {
  // Stray files left in an older-looking update folder and directly in the download parent, none
  // of which may reach the installation.
  writeFile(env_.downloadParent + "/update-AAAAAA/evil.sh", "left behind");
  writeFile(env_.downloadParent + "/update-AAAAAA/lib/evil.so", "left behind");
  writeFile(env_.downloadParent + "/evil.sh", "left behind");
  ::chmod(env_.downloadParent.c_str(), 0700);
  publish("4.1.0.13");
  UpdateRunOutcome outcome = run();
  ASSERT_EQ(outcome.result, UpdateResult::EndProcess) << outcome.failure;
  EXPECT_EQ(readFile(install_ + "/engine"), "new program");
  EXPECT_FALSE(fs::exists(install_ + "/evil.sh"));
  EXPECT_FALSE(fs::exists(install_ + "/lib/evil.so"));
  size_t folders = 0;
  // Counts the folders left: only the earlier run's one should remain.
  for (const auto& e : fs::directory_iterator(env_.downloadParent)) folders += e.is_directory();
  EXPECT_EQ(folders, 1u) << "only the earlier run's folder is left; this run's is removed";
}

}  // namespace
}  // namespace vxa
