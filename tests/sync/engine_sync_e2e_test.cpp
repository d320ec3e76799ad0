// The engine against a real vxa-server: every direction of change, up and
// down, and what the user sees when a change cannot be sent.
#include "engine_fixture.h"
#include "platform/trash.h"

namespace vxa::test {
namespace {

using SyncTest = SyncFixture;

// If runsHere() is false the test returns at once and passes without checking anything. startAll()
// runs inside a helper, where a failed ASSERT only leaves the helper, so HasFatalFailure() is what
// stops the test before it uses a fixture that failed to start.
TEST_F(SyncTest, NewFileAndFolderGoUpAndTheFileGetsTheNewFolderAsParent) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  // top.txt is only written, not waited on, so the upload of a.txt through two folders that do not
  // exist yet also has to carry it up.
  writeFile(local("top.txt"), "top");
  uploadLocal(local("Docs/Sub/a.txt"), "in a new folder");

  auto tree = remote_->tree();
  // Stop here if any of the three paths is missing, so the parent checks below never compare
  // against an absent entry.
  ASSERT_TRUE(tree.count("Docs") && tree.count("Docs/Sub") && tree.count("Docs/Sub/a.txt"));
  // The parent chain runs root, Docs, Docs/Sub, a.txt, so each folder created on the way got a
  // server id before its child was published under it.
  EXPECT_EQ(tree["Docs/Sub"].parentFID, tree["Docs"].fid);
  EXPECT_EQ(tree["Docs/Sub/a.txt"].parentFID, tree["Docs/Sub"].fid);
  EXPECT_EQ(tree["Docs"].parentFID, remote_->root());
  EXPECT_EQ(remote_->content("Docs/Sub/a.txt"), "in a new folder");
  EXPECT_EQ(remote_->content("top.txt"), "top");
  // Nothing may be left pending, either in the in-memory queue or in its file on disk.
  EXPECT_EQ(queue().count(), 0u);
  EXPECT_EQ(readFile(queueFile()), "");
  // Seeded with 99 so that a read that succeeds without writing the value still fails the check
  // against 0.
  uint32_t changeCount = 99;
  EXPECT_TRUE(SettingsStore().readNumber("ChangeCount", changeCount));
  EXPECT_EQ(changeCount, 0u);
  EXPECT_EQ(ui_.count("errorBox"), 0u);
}

TEST_F(SyncTest, AnEditGoesUpAsANewVersionOfTheSameFile) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  uploadLocal(local("notes.txt"), "one");
  const auto before = remote_->node("notes.txt");
  ASSERT_TRUE(before);

  editLocal(local("notes.txt"), "two, longer");
  syncOnce();
  const auto after = remote_->node("notes.txt");
  ASSERT_TRUE(after);
  // The same fid shows that the edit became a version of the existing server file rather than a
  // new one.
  EXPECT_EQ(after->fid, before->fid);
  EXPECT_EQ(remote_->content("notes.txt"), "two, longer");
}

TEST_F(SyncTest, WithKeepVersionsOffAnEditReplacesTheServerFile) {
  if (!runsHere()) return;
  // The second argument to startAll only writes the KeepVersions flag through SettingsStore and
  // leaves its EngineSettings parameter alone.
  startAll({}, [](EngineSettings&) { SettingsStore().writeFlag("KeepVersions", false); });
  ASSERT_FALSE(HasFatalFailure());

  uploadLocal(local("notes.txt"), "one");
  const auto before = remote_->node("notes.txt");
  ASSERT_TRUE(before);

  editLocal(local("notes.txt"), "two");
  syncOnce();
  // Every tree entry whose path is exactly notes.txt is counted, and exactly one must remain after
  // the replace.
  size_t named = 0;
  for (const auto& [p, n] : remote_->tree()) named += p == "notes.txt";
  EXPECT_EQ(named, 1u);
  const auto after = remote_->node("notes.txt");
  ASSERT_TRUE(after);
  EXPECT_EQ(remote_->content("notes.txt"), "two");
  // The journal maps the path to the server file that now holds the
  // content; the old one is gone unless the server took the new file in
  // its place.
  ASSERT_TRUE(journal().byPath(local("notes.txt")));
  EXPECT_EQ(journal().byPath(local("notes.txt"))->fid, after->fid);
  // The server may reuse the fid or hand out a new one, so the old fid must be gone only when the
  // two differ.
  if (after->fid != before->fid) {
    EXPECT_FALSE(remote_->client().getNode(before->fid).has_value());
  }
  // The change went up as a new file (like the first upload), not as a version.
  EXPECT_EQ(countLogged("Publishing " + local("notes.txt")), 2u);
  EXPECT_EQ(countLogged("Publishing Version " + local("notes.txt")), 0u);
}

TEST_F(SyncTest, RenamesAndMovesOfFilesAndFoldersGoUpKeepingTheirIdentity) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  writeFile(local("a.txt"), "a");
  writeFile(local("Docs/keep.txt"), "k");
  uploadLocal(local("Archive/x.txt"), "x");
  const auto tree0 = remote_->tree();
  ASSERT_TRUE(tree0.count("a.txt") && tree0.count("Docs") && tree0.count("Archive"));

  struct Step {
    std::string from, to;  // relative paths
    std::string expectGone, expectThere;
  };
  // Each step starts from the previous step's target, so the order matters. For the folder steps,
  // expectThere names a file inside the folder to show that its contents moved with it.
  const std::vector<Step> steps = {
      {"a.txt", "b.txt", "a.txt", "b.txt"},                        // rename a file
      {"b.txt", "Docs/b.txt", "b.txt", "Docs/b.txt"},              // move a file
      {"Docs", "Papers", "Docs", "Papers/keep.txt"},               // rename a folder
      {"Papers", "Archive/Papers", "Papers", "Archive/Papers/b.txt"},  // move a folder
  };
  // The ids are taken before any step so the final checks can show that a.txt, after four steps,
  // is still the same server file, now at Archive/Papers/b.txt.
  const int32_t fileFid = tree0.at("a.txt").fid;
  const int32_t folderFid = tree0.at("Docs").fid;
  for (const Step& s : steps) {
    // rename(2) returns 0 on success, and the failure message names the step's source.
    ASSERT_EQ(::rename(local(s.from).c_str(), local(s.to).c_str()), 0) << s.from;
    // The engine sees the change as its destination path, which must be queued before the pass
    // runs.
    waitQueued(local(s.to));
    syncOnce();
    const auto tree = remote_->tree();
    EXPECT_FALSE(tree.count(s.expectGone)) << s.from << " -> " << s.to;
    EXPECT_TRUE(tree.count(s.expectThere)) << s.from << " -> " << s.to;
  }
  const auto tree = remote_->tree();
  ASSERT_TRUE(tree.count("Archive/Papers/b.txt") && tree.count("Archive/Papers"));
  EXPECT_EQ(tree.at("Archive/Papers/b.txt").fid, fileFid);
  EXPECT_EQ(tree.at("Archive/Papers").fid, folderFid);
  // "a" is a.txt's original content, so the file that arrived is the one that left.
  EXPECT_EQ(remote_->content("Archive/Papers/b.txt"), "a");
  EXPECT_EQ(ui_.count("errorBox"), 0u);
}

TEST_F(SyncTest, DeletesGoUp) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  writeFile(local("gone.txt"), "g");
  writeFile(local("Old/inner.txt"), "i");
  uploadLocal(local("stays.txt"), "s");
  ASSERT_TRUE(remote_->node("Old/inner.txt"));

  ASSERT_EQ(::unlink(local("gone.txt").c_str()), 0);
  // remove_all deletes Old and inner.txt together, and the waits below need both removed paths
  // queued before the pass.
  std::filesystem::remove_all(local("Old"));
  waitQueued(local("Old"));
  waitQueued(local("gone.txt"));
  syncOnce();
  const auto tree = remote_->tree();
  EXPECT_FALSE(tree.count("gone.txt"));
  EXPECT_FALSE(tree.count("Old"));
  EXPECT_FALSE(tree.count("Old/inner.txt"));
  EXPECT_TRUE(tree.count("stays.txt"));
}

TEST_F(SyncTest, NewFilesAndFoldersComeDown) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  // publish and createFolder return a positive id on success; on failure the server's error text
  // is printed.
  ASSERT_GT(remote_->publish("", "down.txt", "from afar"), 0) << remote_->error();
  ASSERT_GT(remote_->createFolder("", "Shared"), 0) << remote_->error();
  ASSERT_GT(remote_->createFolder("Shared", "Deep"), 0);
  ASSERT_GT(remote_->publish("Shared/Deep", "d.txt", "deep"), 0);
  // The colon is legal in a Linux file name, so the download must not rewrite it.
  ASSERT_GT(remote_->publish("", "a:b.txt", "colon"), 0);
  syncOnce();
  EXPECT_EQ(readFile(local("down.txt")), "from afar");
  EXPECT_EQ(readFile(local("Shared/Deep/d.txt")), "deep");
  // A name Linux can hold is kept as the server has it.
  EXPECT_EQ(readFile(local("a:b.txt")), "colon");
  // A new file takes the server's creation time.
  const auto node = remote_->node("down.txt");
  ASSERT_TRUE(node);
  struct stat st {};
  ASSERT_EQ(::stat(local("down.txt").c_str(), &st), 0);
  // Only whole seconds are compared against the server's creationDate.
  EXPECT_EQ(st.st_mtim.tv_sec, node->creationDate);
  // The engine's own writes are not sent back.
  syncOnce();
  EXPECT_EQ(queue().count(), 0u);
  // Five entries: down.txt, Shared, Shared/Deep, d.txt and a:b.txt. A sixth would mean a
  // downloaded file went back up.
  EXPECT_EQ(remote_->tree().size(), 5u);
  // No staging file is left behind.
  for (const auto& e : std::filesystem::recursive_directory_iterator(home()))
    EXPECT_NE(e.path().filename().string().front(), '~') << e.path();
}

TEST_F(SyncTest, EditsComeDown) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(remote_->publish("", "shared.txt", "v1"), 0);
  syncOnce();
  ASSERT_EQ(readFile(local("shared.txt")), "v1");
  // publishVersion adds content to the existing server file instead of creating a second one.
  ASSERT_TRUE(remote_->publishVersion("shared.txt", "version two")) << remote_->error();
  syncOnce();
  EXPECT_EQ(readFile(local("shared.txt")), "version two");
  // A further pass must leave the queue empty and the server content unchanged, so the file
  // written by the download is not taken for a local edit.
  syncOnce();
  EXPECT_EQ(queue().count(), 0u);
  EXPECT_EQ(remote_->content("shared.txt"), "version two");
}

TEST_F(SyncTest, RenamesAndMovesComeDown) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  // These return values are not checked; only keep.txt arriving locally shows that the setup
  // worked.
  remote_->createFolder("", "Docs");
  remote_->createFolder("", "Archive");
  remote_->publish("", "a.txt", "a");
  remote_->publish("Docs", "keep.txt", "k");
  syncOnce();
  ASSERT_EQ(readFile(local("Docs/keep.txt")), "k");

  struct Step {
    std::string what;
    std::function<bool()> change;
    std::string gone, there, content;
  };
  // Each change is a lambda that captures the fixture by reference, and each step works on the
  // names the previous step left behind.
  const std::vector<Step> steps = {
      {"rename a file", [&] { return remote_->rename("a.txt", "b.txt"); }, "a.txt", "b.txt", "a"},
      {"move a file", [&] { return remote_->move("b.txt", "Docs"); }, "b.txt", "Docs/b.txt", "a"},
      {"rename a folder", [&] { return remote_->rename("Docs", "Papers"); }, "Docs", "Papers/keep.txt", "k"},
      {"move a folder", [&] { return remote_->move("Papers", "Archive"); }, "Papers",
       "Archive/Papers/b.txt", "a"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(s.change()) << s.what << ": " << remote_->error();
    // A move to a folder that the walk reaches later settles in the next pass.
    for (int pass = 0; pass < 3 && (exists(local(s.gone)) || !exists(local(s.there))); ++pass) syncOnce();
    // The loop above stops once the old path is gone and the new one exists, or after three
    // passes, whichever comes first.
    EXPECT_FALSE(exists(local(s.gone))) << s.what;
    EXPECT_EQ(readFile(local(s.there)), s.content) << s.what;
  }
  // Nothing of it went back up as a change, and nothing went to the trash.
  syncOnce();
  EXPECT_EQ(queue().count(), 0u);
  // No trash files folder means that no rename or move was carried out locally as a delete plus a
  // new download.
  EXPECT_FALSE(exists(homeTrashDir() + "/files"));
  const auto tree = remote_->tree();
  EXPECT_EQ(tree.size(), 4u);  // Archive, Archive/Papers, its two files and nothing else
}

TEST_F(SyncTest, DeletesComeDownToTheTrash) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  remote_->createFolder("", "Old");
  remote_->publish("Old", "inner.txt", "i");
  remote_->publish("", "gone.txt", "g");
  remote_->publish("", "stays.txt", "s");
  syncOnce();
  ASSERT_TRUE(exists(local("Old/inner.txt")));
  ASSERT_TRUE(remote_->remove("gone.txt"));
  ASSERT_TRUE(remote_->remove("Old"));
  syncOnce();
  EXPECT_FALSE(exists(local("gone.txt")));
  EXPECT_FALSE(exists(local("Old")));
  EXPECT_TRUE(exists(local("stays.txt")));
  // A removed file goes to the user's trash with its content intact, and a removed folder goes
  // whole together with its .trashinfo record.
  EXPECT_EQ(readFile(homeTrashDir() + "/files/gone.txt"), "g");
  EXPECT_EQ(readFile(homeTrashDir() + "/files/Old/inner.txt"), "i");
  EXPECT_TRUE(exists(homeTrashDir() + "/info/Old.trashinfo"));
  // Moving items to the trash must not queue them as local deletes to send back up.
  syncOnce();
  EXPECT_EQ(queue().count(), 0u);
}

}  // namespace
}  // namespace vxa::test
