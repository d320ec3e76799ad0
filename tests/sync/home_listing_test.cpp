// The home folder's names listed on a thread of their own: the same as a
// listing of each folder at the time, each folder handed out once.
#include "sync/home_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/test_files.h"

namespace vxa::test {
namespace {

// Listings come in no fixed order, so they are compared as sorted (name, kind) pairs.
std::vector<std::pair<std::string, NamedEntryKind>> sorted(const std::vector<NamedEntry>& names) {
  std::vector<std::pair<std::string, NamedEntryKind>> out;
  for (const NamedEntry& e : names) out.emplace_back(e.name, e.kind);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HomeListingTest, EveryFolderAsListedAloneAndEachHandedOutOnce) {
  TempDir home;
  writeFile(home / "top.txt");
  writeFile(home / "A/a1.txt");
  writeFile(home / "A/B/deep name \xC3\xA9.txt");
  makeFolder(home / "A/B/Empty");
  makeFolder(home / "C");
  // The link points at A, which is listed under its real path. The take at the end must still
  // refuse the link's own path.
  ASSERT_EQ(::symlink("A", (home / "link").c_str()), 0);
  // Every real folder under home, including the empty one, is listed here. The link and the plain
  // file are left out.
  const std::vector<std::string> folders = {home.path(), home / "A", home / "A/B", home / "A/B/Empty", home / "C"};

  HomeListing listing(home.path());
  for (const std::string& folder : folders) {
    std::vector<NamedEntry> alone, taken;
    // ListFolderNames of one folder on its own is the reference each take must match.
    ASSERT_TRUE(ListFolderNames(folder, alone));
    ASSERT_TRUE(listing.take(folder, taken)) << folder;
    EXPECT_EQ(sorted(taken), sorted(alone)) << folder;
    // A folder already handed out gives false on a second take.
    EXPECT_FALSE(listing.take(folder, taken)) << "handed out twice: " << folder;
  }
  std::vector<NamedEntry> none;
  EXPECT_FALSE(listing.take(home / "link", none)) << "links are not followed";
  EXPECT_FALSE(listing.take(home / "top.txt", none));
}

TEST(HomeListingTest, WhatComesAfterTheListingIsNotInIt) {
  TempDir home;
  writeFile(home / "before.txt");
  HomeListing listing(home.path());
  std::vector<NamedEntry> names;
  // The changes made after this take must not appear in names. Later was never listed, so taking
  // it gives false.
  ASSERT_TRUE(listing.take(home.path(), names));  // waits for the listing
  makeFolder(home / "Later");
  writeFile(home / "after.txt");
  EXPECT_EQ(sorted(names), (std::vector<std::pair<std::string, NamedEntryKind>>{{"before.txt", NamedEntryKind::File}}));
  EXPECT_FALSE(listing.take(home / "Later", names));
}

TEST(HomeListingTest, AMissingHomeFolderListsNothingAndAnUnusedListingStops) {
  TempDir dir;
  {
    HomeListing listing(dir / "missing");
    std::vector<NamedEntry> names;
    // When the home folder is missing, no take succeeds, including a take of the missing folder
    // itself.
    EXPECT_FALSE(listing.take(dir / "missing", names));
  }
  // Two hundred files in twenty folders give the listing thread real work, so the destructor below
  // may meet a thread that is still running.
  for (int i = 0; i < 200; ++i) writeFile(dir / ("F" + std::to_string(i % 20) + "/f" + std::to_string(i)));
  // Destroyed without a take: the thread stops and is joined.
  { HomeListing unused(dir.path()); }
}

}  // namespace
}  // namespace vxa::test
