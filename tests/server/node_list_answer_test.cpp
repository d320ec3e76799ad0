// Node list answers (getDescendantNodes, its Light form, getChildNodes):
// their exact bytes, the order of the nodes, and the answer written block
// by block as it is sent, plain and encrypted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "client_codec.h"
#include "server/node_bean_writer.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

// One member of an expected bean. The type is the short Java class name, which nodeBean widens to
// java.util.Date for Date and to java.lang.<type> for the rest.
struct Member {
  const char* name;
  const char* type;  // String, Integer, Long, Boolean or Date
  const char* value;
};

// One NodeObject bean inside an array, as the client's scanner reads it.
std::string nodeBean(std::initializer_list<Member> members) {
  // The indentation here (four spaces for the bean, six for member, eight for name, type and
  // value) must match the server's output byte for byte, since the tests compare whole answers.
  std::string out = "    <bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n";
  for (const Member& m : members) {
    const std::string type = std::string(m.type) == "Date" ? "java.util.Date" : std::string("java.lang.") + m.type;
    out += std::string("      <member>\n        <name>") + m.name + "</name>\n        <type>" + type +
           "</type>\n        <value>" + m.value + "</value>\n      </member>\n";
  }
  return out + "    </bean>\n";
}

class NodeListAnswers : public StoreParameterised<ServiceFixture> {
 protected:
  // Sets alice's email to one holding an ampersand, so every bean's creatorEmail tests escaping.
  // The login from desk-1 appears in the expected beans as machineID and lockLocation.
  void SetUp() override {
    ServiceFixture::SetUp();
    addAccount("alice", "secret");
    AccountChange email;
    email.email = "a&b@example.org";
    bool created = false;
    std::string err;
    ASSERT_TRUE(storage_->accounts().addOrUpdate("alice", email, *now_, created, err)) << err;
    alice_ = login("alice", "secret", "desk-1");
    top_ = topFolder(alice_);
  }

  // Calls handleRpc directly, so the whole answer comes back as one string. The request bean and
  // light=false stay the same whichever method name is passed, so the Light form can be compared
  // with the full one.
  std::string descendants(int32_t fid, const std::string& method = "getDescendantNodes") {
    return service_->handleRpc(
        requestText(method, "GetDescendantNodesRequestObject",
                    {S("sessionid", alice_.session), I("fid", fid), B("light", false)}));
  }

  std::vector<std::string> names(const std::string& answer) {
    std::vector<std::string> out;
    const AnswerView view(answer);
    for (const Members& n : view.nodes()) out.push_back(n.at("name"));
    return out;
  }

  Login alice_;
  int32_t top_ = 0;
};

// Every member of a folder and of a locked file, with texts that need
// escaping, byte for byte.
VXA_ON_EVERY_STORE(NodeListAnswers);

TEST_P(NodeListAnswers, KeepTheirExactBytes) {
  const int32_t docs = createFolder(alice_, top_, "Docs & <More>");
  ASSERT_EQ(call("setFidProperties", {I("fid", docs), S("description", "say \"hi\" 'now'")}, &alice_).message(), "");
  const int32_t file = fidOf(publish(alice_, docs, "f.txt", "hello"));
  *now_ += 10;
  // The clock moved ten seconds after publishing, so lockDate reads 1700000010 while both
  // creationDates read 1700000000.
  ASSERT_EQ(call("lockFile", {I("fid", file), I("version", 0), B("shouldLock", true)}, &alice_).message(), "");
  // The expected text hard-codes fids 2 and 3, with the top folder as 1, so the store must hand
  // out fids in this order.
  ASSERT_EQ(docs, 2);
  ASSERT_EQ(file, 3);
  // The folder's bean has seventeen members. The locked file adds six: machineID, contentHash,
  // lockUserUD, lockUser, lockLocation and lockDate. Escaping is checked in name, description and
  // creatorEmail.
  const std::string expected =
      "<newobject>\n  <array length=\"2\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" +
      nodeBean({{"name", "String", "Docs &amp; &lt;More&gt;"}, {"fid", "Integer", "2"},
                {"creatorID", "Integer", "1"}, {"creator", "String", "alice"},
                {"description", "String", "say &quot;hi&quot; &apos;now&apos;"}, {"parentFID", "Integer", "1"},
                {"creationDate", "Date", "1700000000"}, {"subscribed", "Boolean", "false"},
                {"upToDate", "Boolean", "true"}, {"usersVersion", "Integer", "0"},
                {"currentVersion", "Integer", "0"}, {"fileSize", "Long", "0"},
                {"lockState", "Boolean", "false"}, {"notification", "Boolean", "false"},
                {"nodeType", "Integer", "2"}, {"authority", "Integer", "1"},
                {"creatorEmail", "String", "a&amp;b@example.org"}}) +
      nodeBean({{"name", "String", "f.txt"}, {"fid", "Integer", "3"}, {"creatorID", "Integer", "1"},
                {"creator", "String", "alice"}, {"description", "String", ""}, {"parentFID", "Integer", "2"},
                {"creationDate", "Date", "1700000000"}, {"subscribed", "Boolean", "false"},
                {"upToDate", "Boolean", "true"}, {"usersVersion", "Integer", "1"},
                {"currentVersion", "Integer", "1"}, {"fileSize", "Long", "5"},
                {"lockState", "Boolean", "true"}, {"notification", "Boolean", "false"},
                {"nodeType", "Integer", "1"}, {"authority", "Integer", "1"},
                {"creatorEmail", "String", "a&amp;b@example.org"}, {"machineID", "String", "desk-1"},
                {"contentHash", "String", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
                {"lockUserUD", "Integer", "1"}, {"lockUser", "String", "alice"},
                {"lockLocation", "String", "desk-1"}, {"lockDate", "Date", "1700000010"}}) +
      "  </array>\n</newobject>\n";
  EXPECT_EQ(descendants(top_), expected);
  EXPECT_EQ(descendants(top_, "getDescendantNodesLight"), expected);
  // getChildNodes writes the same beans.
  EXPECT_EQ(call("getChildNodes", {I("fid", docs)}, &alice_).text(),
            "<newobject>\n  <array length=\"1\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" +
                expected.substr(expected.find("    <bean", expected.find("</bean>"))));
}

// Parents before children, siblings in byte order of their names (upper
// case before lower, shorter before longer, UTF-8 by its bytes), each
// sibling's subtree before the next sibling.
TEST_P(NodeListAnswers, ComeDepthFirstWithSiblingsInByteOrder) {
  const int32_t lower = createFolder(alice_, top_, "a");
  const int32_t upper = createFolder(alice_, top_, "B");
  createFolder(alice_, top_, "\xC3\xA9t\xC3\xA9");
  publish(alice_, top_, "a b", "1");
  publish(alice_, top_, "a.b", "2");
  const int32_t deep = createFolder(alice_, lower, "z");
  publish(alice_, deep, "deepest", "3");
  publish(alice_, lower, "y", "4");
  publish(alice_, upper, "c", "5");
  // The top-level siblings sort as B (0x42), a (0x61), "a b" (space is 0x20), "a.b" (0x2E), and
  // then the UTF-8 name starting with byte 0xC3. B's child c, and a's subtree y, z, deepest, come
  // right after their parents.
  EXPECT_THAT(names(descendants(top_)),
              ::testing::ElementsAre("B", "c", "a", "y", "z", "deepest", "a b", "a.b", "\xC3\xA9t\xC3\xA9"));
  EXPECT_THAT(names(descendants(lower)), ::testing::ElementsAre("y", "z", "deepest"));
  // Adds a folder at fid 0 beside alice's top folder. Listing from 0 puts Team (0x54) before alice
  // (0x61), then alice's whole tree.
  createFolder(alice_, 0, "Team");
  EXPECT_THAT(names(descendants(0)), ::testing::ElementsAre("Team", "alice", "B", "c", "a", "y", "z", "deepest",
                                                            "a b", "a.b", "\xC3\xA9t\xC3\xA9"));
  // An unknown fid is answered with an error message, not an empty list.
  EXPECT_THAT(AnswerView(descendants(999)).message(), ::testing::HasSubstr("No folder with FID 999"));
}

class StreamedNodeLists : public NodeListAnswers {
 protected:
  void SetUp() override {
    NodeListAnswers::SetUp();
    // Enough nodes for an answer of several of the connection's blocks.
    for (int i = 0; i < 300; ++i) {
      const int32_t folder = createFolder(alice_, top_, "folder " + std::to_string(i));
      if (i % 10 == 0) publish(alice_, folder, "file & more.txt", std::string(i, 'x'));
    }
  }
};

VXA_ON_EVERY_STORE(StreamedNodeLists);

TEST_P(StreamedNodeLists, GiveTheSameBytesInBlocksOfAnySize) {
  const std::string whole = descendants(top_);
  // 600 << 10 is 614400 bytes, more than two blocks of 1 << 18, so even the largest block size
  // needs several reads.
  ASSERT_GT(whole.size(), 600u << 10);
  ASSERT_EQ(AnswerView(whole).arrayLength(), 330);
  const std::string request = requestText("getDescendantNodes", "GetDescendantNodesRequestObject",
                                          {S("sessionid", alice_.session), I("fid", top_), B("light", false)});
  for (std::size_t block : {std::size_t{1} << 18, std::size_t{4096}, std::size_t{7}}) {
    SCOPED_TRACE(block);
    // Makes a fresh rpc for each block size, since a stream is read only once, from its start.
    RpcAnswer answer = service_->rpc(request);
    ASSERT_TRUE(answer.stream);
    EXPECT_EQ(answer.stream->size(), whole.size());
    std::string sent, piece;
    while (sent.size() < answer.stream->size()) {
      // Each read asks for at most block bytes at the offset already received. An empty piece
      // fails the test, since the loop would never advance.
      ASSERT_TRUE(answer.stream->read(sent.size(), block, piece));
      ASSERT_FALSE(piece.empty());
      sent += piece;
    }
    EXPECT_EQ(sent, whole);
  }
  // The stream goes one way, from the start.
  RpcAnswer again = service_->rpc(request);
  std::string piece;
  // A read at 100 before anything was read is refused, a read at 0 succeeds, and a read at 0 again
  // after 10 bytes is refused: the offset must equal the bytes already handed out.
  EXPECT_FALSE(again.stream->read(100, 10, piece));
  EXPECT_TRUE(again.stream->read(0, 10, piece));
  EXPECT_FALSE(again.stream->read(0, 10, piece));
}

TEST_P(StreamedNodeLists, EncryptedAnswersHoldTheSameText) {
  const std::string password = "CallPassword0123456789";
  // The request text is built with the call password, gzipped at level 9 and encrypted as the
  // client does. The encrypted answer comes back as whole text, not as a stream.
  const std::string body = encryptLikeTheClient(gzipLevel9(
      requestText("getDescendantNodes", "GetDescendantNodesRequestObject",
                  {S("sessionid", alice_.session), I("fid", top_), B("light", false)}, password)));
  RpcAnswer answer = service_->rpc(body);
  EXPECT_FALSE(answer.stream);
  // Unscrambling with the same password and then gunzipping must give exactly the plain answer's
  // bytes.
  EXPECT_EQ(gunzip(unscramble(answer.text, password)), descendants(top_));
}


// The answer's length goes into its header before the first byte, so the
// length counted for a bean must be that of the bean as written, whatever
// members it has and whatever its texts hold.
TEST(NodeBeanLength, IsTheLengthOfTheBeanAsWritten) {
  AccountRecord owner;
  owner.id = 42;
  owner.login = "o'brien & <co>";
  AccountRecord withEmail = owner;
  withEmail.email = "\"o\"@example.org";
  NodeRecord folder;
  folder.fid = 7;
  folder.name = "Docs";
  folder.nodeType = 3;
  folder.upToDate = true;
  NodeRecord file;
  // The largest 32-bit value, so every digit of the fid is counted.
  file.fid = 2147483647;
  file.parentFid = 7;
  file.name = "a<b>&'c\".txt";
  file.description = "&&&";
  file.created = -5000000000;  // clamped into 32 bits when written
  file.version = 12;
  // A size above the 32-bit range, written as a Long.
  file.size = 9000000000;
  file.contentHash = std::string(64, 'f');
  file.publisher = "machine <1>";
  file.heldVersion = 11;
  NodeRecord locked = file;
  locked.locked = true;
  locked.lockMachine = "laptop's";
  // A lock date beyond 32 bits, so its written form must be counted the same way as by append.
  locked.lockDate = 99999999999;
  NodeRecord unicode = file;
  // Multibyte UTF-8, so the length counts bytes, not characters.
  unicode.name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
  unicode.description.clear();
  // Eight cases: each of the four nodes, under an owner without and with an email. The text starts
  // empty each time, so its size is that one bean's length.
  for (const AccountRecord* o : {&owner, &withEmail}) {
    const NodeBeanWriter writer(*o);
    for (const NodeRecord* n : {&folder, &file, &locked, &unicode}) {
      std::string text;
      writer.append(*n, text);
      EXPECT_EQ(writer.measure(*n), text.size()) << n->name << " / " << o->email;
    }
  }
}
}  // namespace
}  // namespace vxa::test
