// publishFile / retrieveFile with the upload and download servlets: kept
// versions, "upToDate" per machine, single-use expiring tickets, quota, and
// uploads that never complete.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client_codec.h"
#include "server/ticket_book.h"
#include "server/transfer_methods.h"

#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

class Transfers : public StoreParameterised<ServiceFixture> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    addAccount("alice", "secret", 1000);
    desktop_ = login("alice", "secret");
    laptop_ = login("alice", "secret");
    top_ = topFolder(desktop_);
  }

  Members node(const Login& as, int32_t fid) {
    AnswerView a = call("getNode", {I("fid", fid)}, &as);
    return a.nodes().empty() ? Members{} : a.nodes()[0];
  }

  std::string ticketFor(const Login& as, const std::string& name) {
    return call("publishFile",
                {S("teamroomFileName", name), I("parentFid", top_), B("versionPublish", false)}, &as)
        .value("ticket");
  }

  int filesUnder(const std::string& folder) {
    int n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_.file(folder))) {
      n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  Login desktop_, laptop_;
  int32_t top_ = 0;
};

VXA_ON_EVERY_STORE(Transfers);

TEST_P(Transfers, UpToDateFollowsWhatEachMachineHolds) {
  int32_t fid = fidOf(publish(desktop_, top_, "report.txt", "version one"));
  ASSERT_GT(fid, 0);
  struct Step {
    std::function<void()> act;
    bool desktopUpToDate, laptopUpToDate;
    std::string current;
  };
  std::vector<Step> steps = {
      {[] {}, true, false, "1"},
      {[&] { EXPECT_EQ(retrieve(laptop_, fid), "version one"); }, true, true, "1"},
      {[&] { EXPECT_EQ(fidOf(publishVersion(desktop_, fid, "version two!")), fid); }, true, false, "2"},
      {[&] { EXPECT_EQ(retrieve(laptop_, fid, 1), "version one"); }, true, false, "2"},
      {[&] { EXPECT_EQ(retrieve(laptop_, fid), "version two!"); }, true, true, "2"},
      {[&] { EXPECT_EQ(fidOf(publishVersion(laptop_, fid, "three")), fid); }, false, true, "3"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    steps[i].act();
    Members d = node(desktop_, fid), l = node(laptop_, fid);
    EXPECT_EQ(d["upToDate"], steps[i].desktopUpToDate ? "true" : "false");
    EXPECT_EQ(l["upToDate"], steps[i].laptopUpToDate ? "true" : "false");
    EXPECT_EQ(d["currentVersion"], steps[i].current);
  }
  // Every version stays retrievable.
  EXPECT_EQ(retrieve(desktop_, fid, 1), "version one");
  EXPECT_EQ(retrieve(desktop_, fid, 2), "version two!");
  EXPECT_EQ(retrieve(desktop_, fid, 3), "three");
  EXPECT_THAT(retrieve(desktop_, fid, 4), HasSubstr("has no version 4"));
  EXPECT_EQ(node(desktop_, fid)["fileSize"], "5");
  // A new machine holds nothing; folders are always up to date.
  Login fresh = login("alice", "secret");
  EXPECT_EQ(node(fresh, fid)["upToDate"], "false");
  EXPECT_EQ(node(fresh, top_)["upToDate"], "true");
}

// A new file never silently replaces another machine's file of the same
// name: other content is refused (the engine then keeps both), the same
// content is that file (a repeated upload adds no version).
TEST_P(Transfers, NewFileOverAnExistingNameIsRefusedUnlessItIsTheSameContent) {
  int32_t fid = fidOf(publish(desktop_, top_, "same", "a"));
  EXPECT_EQ(publish(laptop_, top_, "same", "bb"), "EXCEPTION An item named \"same\" already exists in that folder");
  EXPECT_EQ(node(desktop_, fid)["currentVersion"], "1");
  EXPECT_EQ(retrieve(desktop_, fid), "a");
  EXPECT_EQ(node(laptop_, fid)["upToDate"], "false");
  // The content hash (SHA-256 of "a") tells any machine what the file holds.
  EXPECT_EQ(node(desktop_, fid)["contentHash"], "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  EXPECT_EQ(fidOf(publish(laptop_, top_, "same", "a")), fid);
  EXPECT_EQ(node(laptop_, fid)["currentVersion"], "1");
  EXPECT_EQ(node(laptop_, fid)["upToDate"], "true");  // the laptop holds it now
  // A new version with the content the file has adds nothing either.
  EXPECT_EQ(publishVersion(desktop_, fid, "a"), std::to_string(fid));
  EXPECT_EQ(node(desktop_, fid)["currentVersion"], "1");
  EXPECT_EQ(publishVersion(desktop_, fid, "cc"), std::to_string(fid));
  EXPECT_EQ(node(desktop_, fid)["currentVersion"], "2");
  EXPECT_EQ(call("getChildNodes", {I("fid", top_)}, &desktop_).arrayLength(), 1);
  // An empty file is a file like any other.
  int32_t empty = fidOf(publish(desktop_, top_, "empty", ""));
  ASSERT_GT(empty, 0);
  EXPECT_EQ(retrieve(laptop_, empty), "");
  EXPECT_EQ(node(laptop_, empty)["upToDate"], "true");
}

TEST_P(Transfers, TicketsAreSingleUseAndExpire) {
  std::string ticket = ticketFor(desktop_, "a");
  ASSERT_EQ(ticket.size(), 32u);
  EXPECT_GT(fidOf(uploadBody(ticket + "data")), 0);
  EXPECT_EQ(uploadBody(ticket + "data"), "EXCEPTION Invalid or expired upload ticket");

  std::string late = ticketFor(desktop_, "b");
  *now_ += config_.ticketSeconds;
  EXPECT_EQ(uploadBody(late + "data"), "EXCEPTION Invalid or expired upload ticket");
  EXPECT_EQ(uploadBody("short"), "EXCEPTION Upload ticket missing");
  EXPECT_EQ(uploadBody(std::string(32, 'Z') + "data"), "EXCEPTION Invalid or expired upload ticket");

  int32_t fid = std::atoi(call("getChildNodes", {I("fid", top_)}, &desktop_).node("a")["fid"].c_str());
  AnswerView r = call("retrieveFile", {I("version", 0), I("fid", fid)}, &desktop_);
  EXPECT_EQ(r.value("fileName"), "a");
  const std::string id = r.value("requestID");
  EXPECT_EQ(downloadBody(id), "data");
  EXPECT_EQ(downloadBody(id), "EXCEPTION Invalid or expired request identifier");
  std::string lateId = call("retrieveFile", {I("version", 0), I("fid", fid)}, &desktop_).value("requestID");
  *now_ += config_.ticketSeconds;
  EXPECT_EQ(downloadBody(lateId), "EXCEPTION Invalid or expired request identifier");
  EXPECT_EQ(call("getChildNodes", {I("fid", top_)}, &desktop_).arrayLength(), 1);
}

TEST_P(Transfers, QuotaIsEnforcedOnTheServer) {
  EXPECT_THAT(publish(desktop_, top_, "big", std::string(1001, 'x')), HasSubstr("EXCEPTION Quota exceeded"));
  EXPECT_EQ(call("getChildNodes", {I("fid", top_)}, &desktop_).arrayLength(), 0);
  int32_t fid = fidOf(publish(desktop_, top_, "fits", std::string(1000, 'x')));
  EXPECT_GT(fid, 0);
  EXPECT_THAT(publishVersion(desktop_, fid, "y"), HasSubstr("EXCEPTION Quota exceeded"));
  EXPECT_EQ(node(desktop_, fid)["currentVersion"], "1");
  // Two uploads that each fit alone: the second to finish is refused.
  ASSERT_EQ(call("deleteFile", {I("fid", fid)}, &desktop_).message(), "");
  std::string t1 = ticketFor(desktop_, "one"), t2 = ticketFor(desktop_, "two");
  auto u1 = service_->newUpload(32 + 600), u2 = service_->newUpload(32 + 600);
  std::string b1 = t1 + std::string(600, '1'), b2 = t2 + std::string(600, '2');
  ASSERT_TRUE(u1->feed(b1.data(), b1.size()));
  ASSERT_TRUE(u2->feed(b2.data(), b2.size()));
  EXPECT_GT(fidOf(u1->finish()), 0);
  EXPECT_THAT(u2->finish(), HasSubstr("EXCEPTION Quota exceeded"));
  EXPECT_EQ(filesUnder("blobs"), 1);
  EXPECT_EQ(filesUnder("tmp"), 0);
}

TEST_P(Transfers, IncompleteOrOrphanedUploadsLeaveNothing) {
  std::string ticket = ticketFor(desktop_, "cut");
  {
    auto upload = service_->newUpload(32 + 1000);
    std::string part = ticket + std::string(400, 'p');
    ASSERT_TRUE(upload->feed(part.data(), part.size()));
    EXPECT_EQ(filesUnder("tmp"), 1);
    EXPECT_EQ(upload->finish(), "EXCEPTION Upload incomplete: 400 of 1000 bytes arrived");
  }
  EXPECT_EQ(filesUnder("tmp"), 0);
  EXPECT_EQ(filesUnder("blobs"), 0);
  EXPECT_EQ(call("getChildNodes", {I("fid", top_)}, &desktop_).arrayLength(), 0);

  // The target folder goes away between the ticket and the upload.
  int32_t folder = createFolder(desktop_, top_, "gone");
  std::string toGone = call("publishFile", {S("teamroomFileName", "f"), I("parentFid", folder),
                                            B("versionPublish", false)},
                            &desktop_)
                           .value("ticket");
  ASSERT_EQ(call("deleteFolder", {I("fid", folder)}, &desktop_).message(), "");
  EXPECT_THAT(uploadBody(toGone + "bytes"), HasSubstr("EXCEPTION No folder with FID"));
  EXPECT_EQ(filesUnder("blobs"), 0);
  // A file deleted after its request identifier was handed out.
  int32_t fid = fidOf(publish(desktop_, top_, "f", "x"));
  std::string id = call("retrieveFile", {I("version", 0), I("fid", fid)}, &desktop_).value("requestID");
  ASSERT_EQ(call("deleteFile", {I("fid", fid)}, &desktop_).message(), "");
  EXPECT_THAT(downloadBody(id), HasSubstr("EXCEPTION No file or folder"));
}

TEST_P(Transfers, UploadsLargerThanTheLimitAreRefusedUnread) {
  config_.maxUploadBytes = 100;
  std::string ticket = ticketFor(desktop_, "large");
  auto upload = service_->newUpload(32 + (200ull << 20));
  std::string head = ticket + "first bytes";
  // The refusal comes with the ticket; the rest is too large to be read.
  EXPECT_FALSE(upload->feed(head.data(), head.size()));
  EXPECT_THAT(upload->finish(), HasSubstr("EXCEPTION File is larger than this server accepts"));
  EXPECT_EQ(filesUnder("tmp"), 0);
}

// Whatever the calls, what the ticket store holds (in memory, or in the
// shared database) stays within its bounds, each session's oldest tickets
// make room for new ones, and a full store refuses rather than grows.
TEST_P(Transfers, TicketsHeldStayWithinTheirBoundsWhateverTheCalls) {
  TicketStore& book = service_->tickets();
  const std::string description(TransferMethods::kMaxDescriptionBytes, 'd');
  std::size_t issued = 0, refusedFull = 0, mostHeld = 0, mostBytes = 0;
  std::vector<Login> sessions;
  for (int s = 0; s < 120; ++s) {
    sessions.push_back(login("alice", "secret"));
    for (int i = 0; i < 40; ++i) {
      // Alternately uploads with the longest description and downloads.
      AnswerView a = i % 2 == 0
                         ? AnswerView(service_->handleRpc(requestText(
                               "publishFile", beanFor("publishFile"),
                               {S("sessionid", sessions.back().session), S("teamroomFileName", "f" + std::to_string(i)),
                                S("description", description), I("parentFid", top_), B("versionPublish", false)})))
                         : call("getChildNodes", {I("fid", 0)}, &sessions.back());
      if (i % 2 == 0) {
        issued += a.value("ticket").size() == 32 ? 1 : 0;
        refusedFull += a.message() == "Too many transfers are waiting on this server; try again in a few minutes";
      }
      mostHeld = std::max(mostHeld, book.count());
      mostBytes = std::max(mostBytes, book.bytesHeld());
    }
  }
  EXPECT_EQ(issued + refusedFull, 120u * 20u);
  EXPECT_GT(refusedFull, 0u);  // the burst reached the bound
  EXPECT_LE(mostHeld, TicketStore::kMaxTickets);
  EXPECT_LE(mostBytes, TicketStore::kMaxBytes);
  EXPECT_GT(mostBytes, TicketStore::kMaxBytes - TicketStore::kMaxTicketBytes);

  // Per session: the 32 newest are live, older ones were dropped.
  *now_ += config_.ticketSeconds;  // everything above expires
  Login one = login("alice", "secret");
  std::vector<std::string> tickets;
  for (std::size_t i = 0; i < TicketStore::kPerSession + 3; ++i) tickets.push_back(ticketFor(one, "g" + std::to_string(i)));
  EXPECT_EQ(book.count(), TicketStore::kPerSession);
  EXPECT_EQ(uploadBody(tickets[2] + "x"), "EXCEPTION Invalid or expired upload ticket");
  EXPECT_GT(fidOf(uploadBody(tickets[3] + "x")), 0);
  // Download request identifiers count in the same book.
  int32_t fid = fidOf(publish(one, top_, "h", "data"));
  for (int i = 0; i < 40; ++i) call("retrieveFile", {I("version", 0), I("fid", fid)}, &one);
  EXPECT_LE(book.count(), TicketStore::kPerSession);

  // Texts too large for one ticket are refused, not held.
  EXPECT_EQ(call("publishFile", {S("teamroomFileName", "x"), S("description", description + "d"), I("parentFid", top_),
                                 B("versionPublish", false)},
                 &one)
                .message(),
            "The description is longer than 4096 bytes");
  // An encrypted call's password is kept to scramble the file bytes.
  const std::string longPassword(9000, 'k');
  AnswerView huge(gunzip(unscramble(
      service_->handleRpc(encryptLikeTheClient(gzipLevel9(requestText(
          "retrieveFile", beanFor("retrieveFile"), {S("sessionid", one.session), I("version", 0), I("fid", fid)},
          longPassword)))),
      longPassword)));
  EXPECT_THAT(huge.message(), HasSubstr("The transfer request is too large"));
  EXPECT_LE(book.bytesHeld(), TicketStore::kMaxBytes);
}

}  // namespace
}  // namespace vxa::test
