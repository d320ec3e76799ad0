// The RPC handlers against hand-written request documents: logins and
// sessions, method table and argument checks, the node methods, isolation
// between accounts, locks and expired accounts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Each test runs once per store kind (see VXA_ON_EVERY_STORE below) and starts with the account
// alice logged in, so tests only add the accounts, logins and nodes they need beyond that.
class RpcHandlers : public StoreParameterised<ServiceFixture> {
 protected:
  // The base SetUp runs first; after it, every test has alice_ holding a live session with its
  // machine id, and top_ holding the FID of her top-level folder.
  void SetUp() override {
    ServiceFixture::SetUp();
    addAccount("alice", "secret");
    alice_ = login("alice", "secret");
    top_ = topFolder(alice_);
  }

  // "type fid parent name" lines of alice's whole tree, for before/after checks.
  std::string tree(const Login& as) {
    std::string out;
    // FID 0 with light false asks for the whole account, which also lists the top folder itself.
    // Each line also ends with currentVersion, so publishing a new version changes the string even
    // when no node moved.
    AnswerView all = call("getDescendantNodes", {I("fid", 0), B("light", false)}, &as);
    for (const Members& n : all.nodes()) {
      out += n.at("nodeType") + " " + n.at("fid") + " " + n.at("parentFID") + " " + n.at("name") +
             " " + n.at("currentVersion") + "\n";
    }
    return out;
  }

  // Filled in by SetUp; tests use it wherever a call must come from alice's session and machine.
  Login alice_;
  int32_t top_ = 0;
};

// Instantiates the parameterised suite over every store, so each TEST_P below checks the same
// behaviour on each store.
VXA_ON_EVERY_STORE(RpcHandlers);

// A session id is 32 characters. Logging in again with the machine id the server gave keeps that
// id but opens a new session.
TEST_P(RpcHandlers, LoginOpensSessionAndAssignsMachineOnce) {
  EXPECT_EQ(alice_.session.size(), 32u);
  EXPECT_FALSE(alice_.machine.empty());
  Login again = login("alice", "secret", alice_.machine);
  EXPECT_EQ(again.machine, alice_.machine);
  EXPECT_NE(again.session, alice_.session);
  // A machine id the client chooses is taken as is, not replaced by a generated one.
  Login named = login("alice", "secret", "ltdcrds14796");
  EXPECT_EQ(named.machine, "ltdcrds14796");
  // The login id is matched without regard to case.
  EXPECT_FALSE(login("ALICE", "secret").session.empty());
}

TEST_P(RpcHandlers, RefusedLoginsAnswerWithMessage) {
  // The cases pair the request members with a part of the expected refusal text. A wrong password,
  // an unknown login and an empty password all get the same "Invalid Password" text.
  struct Case {
    std::vector<Arg> args;
    std::string message;
  } cases[] = {
      {{S("userLoginid", "alice"), S("userPassword", "wrong")}, "Invalid Password"},
      {{S("userLoginid", "nobody"), S("userPassword", "secret")}, "Invalid Password"},
      {{S("userLoginid", "alice"), S("userPassword", "")}, "Invalid Password"},
      {{S("userLoginid", "alice")}, "Missing member userPassword"},
      {{I("userLoginid", 5), S("userPassword", "secret")},
       "Member userLoginid must be of type java.lang.String"},
      {{S("userLoginid", "alice"), S("userPassword", "secret"), S("machineid", "has space")},
       "Machine id must be"},
  };
  // HasSubstr is used because some messages carry more than the part given; for example, the bad
  // machine id case only fixes the message's start.
  for (const Case& c : cases) {
    AnswerView a = call("loginUser", c.args);
    EXPECT_THAT(a.message(), HasSubstr(c.message)) << a.text();
    EXPECT_FALSE(a.has("sessionid"));
  }
}

// The list mixes reads and writes. Each call is tried with no session member, with a made-up one
// and with an empty one, and each must be refused.
TEST_P(RpcHandlers, EveryMethodButLoginNeedsLiveSession) {
  const std::vector<std::pair<std::string, std::vector<Arg>>> calls = {
      {"keepSessionAlive", {}},
      {"getUserAccount", {}},
      {"getNode", {I("fid", top_)}},
      {"getChildNodes", {I("fid", 0)}},
      {"getDescendantNodes", {I("fid", 0), B("light", false)}},
      {"createFolder", {S("folderName", "x"), S("description", ""), I("parentFid", top_)}},
      {"createTeamroom", {S("teamroomName", "x"), S("description", "")}},
      {"deleteFolder", {I("fid", top_)}},
      {"moveFid", {I("fid", top_), I("newParentFid", 0)}},
      {"setFidProperties", {I("fid", top_), S("name", "y")}},
      {"publishFile", {S("teamroomFileName", "f"), I("parentFid", top_), B("versionPublish", false)}},
      {"retrieveFile", {I("version", 0), I("fid", top_)}},
  };
  const std::string before = tree(alice_);
  // The made-up id is exactly 32 characters, the length of a real session id, so it is refused for
  // not matching a session rather than for its length.
  Login bogus{"NotASessionNotASessionNotASessio", alice_.machine};
  Login none{"", alice_.machine};
  for (const auto& [method, args] : calls) {
    EXPECT_EQ(call(method, args).message(), "Not logged in or session expired") << method;
    EXPECT_EQ(call(method, args, &bogus).message(), "Not logged in or session expired") << method;
    EXPECT_EQ(call(method, args, &none).message(), "Not logged in or session expired") << method;
  }
  // The tree is the same as before, so none of the refused writing calls changed anything.
  EXPECT_EQ(tree(alice_), before);
}

// now_ points at the clock the service reads, so moving it forward stands in for waiting. A gap of
// 3000 s between calls keeps the session; a gap of 3601 s after the last call ends it. That it
// still works 6000 s after login shows the expiry counts from the last use.
TEST_P(RpcHandlers, SessionsSlideWithUseAndExpire) {
  *now_ += 3000;
  EXPECT_EQ(call("keepSessionAlive", {}, &alice_).message(), "");
  *now_ += 3000;  // 6000 s after login, 3000 s after the last call
  EXPECT_EQ(call("getUserAccount", {}, &alice_).message(), "");
  *now_ += 3601;
  EXPECT_EQ(call("getUserAccount", {}, &alice_).message(), "Not logged in or session expired");

  // Logging out ends that session at once, without waiting for the idle limit.
  Login fresh = login("alice", "secret");
  EXPECT_EQ(call("logoutUser", {}, &fresh).message(), "");
  EXPECT_EQ(call("getUserAccount", {}, &fresh).message(), "Not logged in or session expired");
}

// There are three kinds of refusal here: a name the table lacks, a name it lists as unsupported,
// and a known method sent with the bean of another method.
TEST_P(RpcHandlers, MethodTableIsEnforced) {
  struct Case {
    std::string method, bean, message;
  } cases[] = {
      {"fooBar", "GetNodeRequestObject", "Unknown method fooBar"},
      {"getVersionsForFid", "GetVersionsForFidRequestObject",
       "Method getVersionsForFid is not supported by this server"},
      {"createUser", "CreateUserRequestObject", "Method createUser is not supported by this server"},
      {"getNode", "GetChildNodesRequestObject",
       "Method getNode expects the request bean viruraved.xmlsiteapi2.remoteobjects."
       "GetNodeRequestObject"},
  };
  for (const Case& c : cases) {
    // handleRpc is called with hand-built text so that the bean name can differ from the one the
    // method expects.
    AnswerView a(service_->handleRpc(
        requestText(c.method, c.bean, {S("sessionid", alice_.session), I("fid", top_)})));
    EXPECT_EQ(a.message(), c.message);
  }
  // The method name is sent with the prefix "SITEAPI." (8 characters). Replacing that prefix makes
  // an otherwise valid request name an unknown method, and the whole prefixed name is echoed back.
  std::string other = requestText("getNode", "GetNodeRequestObject", {I("fid", 1)});
  other.replace(other.find("SITEAPI."), 8, "SERVERKEY.");
  EXPECT_EQ(AnswerView(service_->handleRpc(other)).message(), "Unknown method SERVERKEY.getNode");
}

TEST_P(RpcHandlers, MalformedDocumentsAreAnsweredNotCrashed) {
  const std::string good = requestText("getNode", "GetNodeRequestObject",
                                       {S("sessionid", alice_.session), I("fid", top_)});
  // The documents are broken at different depths: truncated, wrong root, bean without method,
  // method with empty arguments, member without name, half of a valid request, non-XML text and
  // empty input.
  const std::string cases[] = {
      "<",
      "<newobject>",
      "<newobject></newobject>",
      "<other><bean name=\"rpcservlet.RPCMethodObject\"/></other>",
      "<newobject><bean name=\"x\"><member><name>rpcMethodName</name></member></bean></newobject>",
      "<newobject><bean name=\"rpcservlet.RPCMethodObject\"></bean></newobject>",
      "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>arguments</name>"
      "<vector/></member><member><name>rpcMethodName</name><value>SITEAPI.getNode</value>"
      "</member></bean></newobject>",
      "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>arguments</name>"
      "<vector><bean name=\"viruraved.xmlsiteapi2.remoteobjects.GetNodeRequestObject\">"
      "<member><value>1</value></member></bean></vector></member><member><name>rpcMethodName"
      "</name><value>SITEAPI.getNode</value></member></bean></newobject>",
      good.substr(0, good.size() / 2),
      "not xml and not 64-byte blocks",
      "",
  };
  // Only a non-empty message is required, which shows every broken input got an error answer from
  // handleRpc.
  for (const std::string& text : cases) {
    AnswerView a(service_->handleRpc(text));
    EXPECT_FALSE(a.message().empty()) << text;
  }
  // Entities declared by the request are never expanded.
  std::string declared =
      "<!DOCTYPE x [<!ENTITY a \"expanded\">]>" +
      requestText("createFolder", "CreateFolderRequestObject",
                  {S("sessionid", alice_.session), S("folderName", "NAME"), I("parentFid", top_)});
  // The folder name becomes a reference to the entity the DOCTYPE declares. Whether the create
  // succeeds or is refused, no child named by the entity's text may appear; made.text() is printed
  // only to explain a failure.
  declared.replace(declared.find("NAME"), 4, "&a;");
  AnswerView made(service_->handleRpc(declared));
  AnswerView children = call("getChildNodes", {I("fid", top_)}, &alice_);
  EXPECT_TRUE(children.node("expanded").empty()) << made.text();
}

// The checks cover presence, declared type, parsing and range. fid 0 is out of range for getNode,
// and 2147483648 is one past INT32_MAX. The 20-digit value is reported as not a whole number
// rather than out of range.
TEST_P(RpcHandlers, ArgumentsAreCheckedForPresenceTypeAndRange) {
  struct Case {
    std::string method;
    std::vector<Arg> args;
    std::string message;
  } cases[] = {
      {"getNode", {}, "Missing member fid"},
      {"getNode", {S("fid", "1")}, "Member fid must be of type java.lang.Integer"},
      {"getNode", {Arg{"fid", "java.lang.Integer", "abc"}}, "Member fid is not a whole number"},
      {"getNode", {Arg{"fid", "java.lang.Integer", "1.5"}}, "Member fid is not a whole number"},
      {"getNode", {Arg{"fid", "java.lang.Integer", ""}}, "Member fid is not a whole number"},
      {"getNode", {I("fid", -5)}, "Member fid is out of range"},
      {"getNode", {I("fid", 0)}, "Member fid is out of range"},
      {"getNode", {I("fid", 2147483648LL)}, "Member fid is out of range"},
      {"getNode", {Arg{"fid", "java.lang.Integer", "99999999999999999999"}},
       "Member fid is not a whole number"},
      {"getChildNodes", {I("fid", -1)}, "Member fid is out of range"},
      {"lockFile", {I("fid", top_), I("version", 0), Arg{"shouldLock", "java.lang.Boolean", "yes"}},
       "Member shouldLock must be true or false"},
      {"createFolder", {S("folderName", "a"), I("parentFid", -2)}, "Member parentFid is out of range"},
      {"retrieveFile", {I("fid", top_), I("version", -1)}, "Member version is out of range"},
      {"publishFile", {S("teamroomFileName", "a"), I("parentFid", top_)}, "Missing member versionPublish"},
      {"getNode", {I("fid", 999999)}, "No file or folder with FID 999999"},
  };
  // None of these refusals may touch the tree, including the last case, which names a FID that
  // does not exist.
  const std::string before = tree(alice_);
  for (const Case& c : cases) {
    EXPECT_THAT(call(c.method, c.args, &alice_).message(), HasSubstr(c.message)) << c.method;
  }
  EXPECT_EQ(tree(alice_), before);
}

TEST_P(RpcHandlers, BadNodeNamesAreRefusedWithoutChange) {
  int32_t folder = createFolder(alice_, top_, "docs");
  // The published file is needed later, because each bad name is also tried as a new name for it.
  ASSERT_EQ(fidOf(publish(alice_, folder, "a.txt", "A")) > 0, true);
  const std::string before = tree(alice_);
  // The names cover empty, dot and dot-dot, a slash, control bytes, DEL and a 256-byte name.
  const std::string names[] = {"", ".", "..", "a/b", "/", "tab\there", "line\nbreak",
                               std::string("nul\x01", 4), std::string(256, 'n'), "del\x7f"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    // Each bad name goes through all four ways of naming a node: creating a folder, a teamroom, a
    // published file, and renaming.
    EXPECT_THAT(call("createFolder",
                     {S("folderName", name), S("description", ""), I("parentFid", folder)}, &alice_)
                    .message(),
                HasSubstr("A name must"));
    EXPECT_THAT(call("createTeamroom", {S("teamroomName", name), S("description", "")}, &alice_)
                    .message(),
                HasSubstr("A name must"));
    EXPECT_THAT(publish(alice_, folder, name, "x"), HasSubstr("A name must"));
    // The FID of a.txt is looked up again in every round from the folder listing.
    AnswerView children = call("getChildNodes", {I("fid", folder)}, &alice_);
    EXPECT_THAT(call("setFidProperties",
                     {I("fid", std::atoi(children.node("a.txt")["fid"].c_str())), S("name", name)},
                     &alice_)
                    .message(),
                HasSubstr("A name must"));
  }
  EXPECT_EQ(tree(alice_), before);
  // Names that are unusual but safe are kept byte for byte.
  int32_t odd = createFolder(alice_, folder, " spaced & <odd> 'name' ");
  AnswerView node = call("getNode", {I("fid", odd)}, &alice_);
  EXPECT_EQ(node.nodes().at(0).at("name"), " spaced & <odd> 'name' ");
}

TEST_P(RpcHandlers, TopLevelListsTypeThreeFolderAndTeamrooms) {
  // FID 0 lists the account's top level: at first only the top folder, nodeType 3, named after the
  // login, with parentFID 0.
  AnswerView top = call("getChildNodes", {I("fid", 0)}, &alice_);
  ASSERT_EQ(top.arrayLength(), 1);
  EXPECT_EQ(top.nodes()[0].at("name"), "alice");
  EXPECT_EQ(top.nodes()[0].at("nodeType"), "3");
  EXPECT_EQ(top.nodes()[0].at("parentFID"), "0");

  // A teamroom is created at the top level beside the top folder with nodeType 2, and the FID in
  // the create answer matches the listed one.
  AnswerView team = call("createTeamroom", {S("teamroomName", "Team"), S("description", "d")}, &alice_);
  ASSERT_EQ(team.message(), "");
  top = call("getChildNodes", {I("fid", 0)}, &alice_);
  ASSERT_EQ(top.arrayLength(), 2);
  EXPECT_EQ(top.node("Team")["fid"], team.value("fid"));
  EXPECT_EQ(top.node("Team")["nodeType"], "2");
  EXPECT_EQ(top.node("Team")["description"], "d");
  // An empty folder answers an empty array.
  AnswerView empty = call("getChildNodes", {I("fid", std::atoi(team.value("fid").c_str()))}, &alice_);
  EXPECT_EQ(empty.arrayLength(), 0);
  EXPECT_EQ(empty.message(), "");
}

TEST_P(RpcHandlers, DescendantsComeParentsFirstSortedByName) {
  // b is created before a, so the order cannot come from creation. Tracing: the top folder holds
  // a, b and z.txt; a holds y.txt; b holds x. Siblings sort by name, files and folders together,
  // and each folder's descendants follow it, giving a, y.txt, b, x, z.txt.
  int32_t b = createFolder(alice_, top_, "b");
  int32_t a = createFolder(alice_, top_, "a");
  createFolder(alice_, b, "x");
  publish(alice_, a, "y.txt", "y");
  publish(alice_, top_, "z.txt", "z");
  AnswerView all = call("getDescendantNodes", {I("fid", top_), B("light", false)}, &alice_);
  std::vector<std::string> names;
  for (const Members& n : all.nodes()) names.push_back(n.at("name"));
  EXPECT_THAT(names, ::testing::ElementsAre("a", "y.txt", "b", "x", "z.txt"));
  EXPECT_EQ(all.arrayLength(), 5);
  // A subtree listing leaves out the folder it starts from: b yields only x, whose parent is b.
  AnswerView sub = call("getDescendantNodes", {I("fid", b), B("light", false)}, &alice_);
  ASSERT_EQ(sub.arrayLength(), 1);
  EXPECT_EQ(sub.nodes()[0].at("parentFID"), std::to_string(b));
  // The whole account from FID 0 includes the top folder itself.
  EXPECT_EQ(call("getDescendantNodes", {I("fid", 0), B("light", false)}, &alice_).arrayLength(), 6);
}

TEST_P(RpcHandlers, CreateFolderIsIdempotentButNeverShadowsAFile) {
  int32_t first = createFolder(alice_, top_, "docs");
  // Creating an existing folder again answers the FID it already has instead of refusing.
  EXPECT_EQ(createFolder(alice_, top_, "docs"), first);
  publish(alice_, top_, "report", "r");
  // A file with the same name blocks the folder, and a file cannot be a parent.
  AnswerView clash = call("createFolder",
                          {S("folderName", "report"), S("description", ""), I("parentFid", top_)},
                          &alice_);
  EXPECT_THAT(clash.message(), HasSubstr("already exists"));
  int32_t file = std::atoi(call("getChildNodes", {I("fid", top_)}, &alice_).node("report")["fid"].c_str());
  EXPECT_THAT(call("createFolder", {S("folderName", "in"), I("parentFid", file)}, &alice_).message(),
              HasSubstr("is not a folder"));
}

TEST_P(RpcHandlers, DeleteFolderRemovesWholeSubtreeAndContents) {
  int32_t docs = createFolder(alice_, top_, "docs");
  int32_t inner = createFolder(alice_, docs, "inner");
  int32_t f1 = fidOf(publish(alice_, docs, "one", "1111"));
  int32_t f2 = fidOf(publish(alice_, inner, "two", "22"));
  publishVersion(alice_, f2, "222");
  int32_t keep = fidOf(publish(alice_, top_, "keep", "k"));
  // Counts the regular files under the blobs directory, at any depth.
  auto blobCount = [&] {
    int n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_.file("blobs"))) {
      n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  };
  // 4 blobs: one each for "one", the two versions of "two", and "keep", so each kept version has
  // its own blob.
  EXPECT_EQ(blobCount(), 4);
  // Each delete method refuses the other node kind, and the top folder cannot be deleted.
  EXPECT_THAT(call("deleteFile", {I("fid", docs)}, &alice_).message(), HasSubstr("is not a file"));
  EXPECT_THAT(call("deleteFolder", {I("fid", f1)}, &alice_).message(), HasSubstr("is not a folder"));
  EXPECT_THAT(call("deleteFolder", {I("fid", top_)}, &alice_).message(), HasSubstr("top-level"));
  // Deleting docs removes inner, both files and every version of "two"; only keep's blob remains.
  // Deleting keep then leaves none.
  ASSERT_EQ(call("deleteFolder", {I("fid", docs)}, &alice_).message(), "");
  for (int32_t gone : {docs, inner, f1, f2}) {
    EXPECT_THAT(call("getNode", {I("fid", gone)}, &alice_).message(), HasSubstr("No file or folder"));
  }
  EXPECT_EQ(call("getNode", {I("fid", keep)}, &alice_).message(), "");
  EXPECT_EQ(blobCount(), 1);
  ASSERT_EQ(call("deleteFile", {I("fid", keep)}, &alice_).message(), "");
  EXPECT_EQ(blobCount(), 0);
}

TEST_P(RpcHandlers, MoveAndRenameKeepTheTreeSound) {
  int32_t a = createFolder(alice_, top_, "a");
  int32_t b = createFolder(alice_, a, "b");
  int32_t other = createFolder(alice_, top_, "other");
  int32_t file = fidOf(publish(alice_, a, "f", "x"));
  fidOf(publish(alice_, other, "f", "y"));
  struct Case {
    int32_t fid, parent;
    std::string message;
  } refused[] = {
      {a, a, "into itself"},
      {a, b, "into itself"},
      {file, other, "already exists"},
      {top_, a, "top-level folder cannot be moved"},
      {a, file, "is not a folder"},
      {a, 424242, "No folder with FID 424242"},
  };
  const std::string before = tree(alice_);
  for (const Case& c : refused) {
    EXPECT_THAT(call("moveFid", {I("fid", c.fid), I("newParentFid", c.parent)}, &alice_).message(),
                HasSubstr(c.message));
  }
  // file sits in a beside folder b, so renaming it "b" clashes across node kinds.
  EXPECT_THAT(call("setFidProperties", {I("fid", file), S("name", "b")}, &alice_).message(),
              HasSubstr("already exists"));
  EXPECT_THAT(call("setFidProperties", {I("fid", top_), S("name", "mine")}, &alice_).message(),
              HasSubstr("cannot be renamed"));
  // All the refused moves and renames left the tree as it was.
  EXPECT_EQ(tree(alice_), before);

  // b can go under other, which holds a file f but nothing named b.
  ASSERT_EQ(call("moveFid", {I("fid", b), I("newParentFid", other)}, &alice_).message(), "");
  // One call can set description, flags and name together.
  ASSERT_EQ(call("setFidProperties",
                 {I("fid", file), S("description", "notes"), B("showFileInMyTree", true),
                  B("notifyWhenFileChanges", false), S("name", "g")},
                 &alice_)
                .message(),
            "");
  Members moved = call("getNode", {I("fid", b)}, &alice_).nodes().at(0);
  EXPECT_EQ(moved.at("parentFID"), std::to_string(other));
  Members renamed = call("getNode", {I("fid", file)}, &alice_).nodes().at(0);
  EXPECT_EQ(renamed.at("name"), "g");
  EXPECT_EQ(renamed.at("description"), "notes");
  // A file may also go to the account's top level.
  EXPECT_EQ(call("moveFid", {I("fid", file), I("newParentFid", 0)}, &alice_).message(), "");
}

TEST_P(RpcHandlers, NoRequestReachesAnotherAccountsNodes) {
  // bob gets his own top folder and a folder of his own. Every call he makes with a FID of alice's
  // must answer as if that FID did not exist.
  int32_t docs = createFolder(alice_, top_, "docs");
  int32_t file = fidOf(publish(alice_, docs, "secret.txt", "alice's"));
  addAccount("bob", "pw");
  Login bob = login("bob", "pw");
  int32_t bobTop = topFolder(bob);
  int32_t bobFolder = createFolder(bob, bobTop, "mine");
  const std::string aliceBefore = tree(alice_);
  const std::string bobBefore = tree(bob);
  // The moves are refused both ways: alice's file to bob's top folder, and bob's own folder into
  // alice's docs.
  const std::vector<std::pair<std::string, std::vector<Arg>>> calls = {
      {"getNode", {I("fid", file)}},
      {"getNode", {I("fid", top_)}},
      {"getChildNodes", {I("fid", docs)}},
      {"getDescendantNodes", {I("fid", top_), B("light", false)}},
      {"createFolder", {S("folderName", "x"), S("description", ""), I("parentFid", docs)}},
      {"deleteFile", {I("fid", file)}},
      {"deleteFolder", {I("fid", docs)}},
      {"moveFid", {I("fid", file), I("newParentFid", bobTop)}},
      {"moveFid", {I("fid", bobFolder), I("newParentFid", docs)}},
      {"lockFile", {I("fid", file), I("version", 0), B("shouldLock", true)}},
      {"setFidProperties", {I("fid", file), S("name", "mine")}},
      {"publishFile", {I("fid", file), B("versionPublish", true)}},
      {"publishFile", {S("teamroomFileName", "n"), I("parentFid", docs), B("versionPublish", false)}},
      {"retrieveFile", {I("version", 0), I("fid", file)}},
  };
  for (const auto& [method, args] : calls) {
    AnswerView a = call(method, args, &bob);
    EXPECT_THAT(a.message(), ::testing::MatchesRegex("(No file or folder|No folder) with FID .*"))
        << method;
  }
  // Neither tree changed, so the refused calls made no partial change on either side.
  EXPECT_EQ(tree(alice_), aliceBefore);
  EXPECT_EQ(tree(bob), bobBefore);
  // bob's own top level lists only his folder.
  AnswerView bobTopLevel = call("getChildNodes", {I("fid", 0)}, &bob);
  ASSERT_EQ(bobTopLevel.arrayLength(), 1);
  EXPECT_EQ(bobTopLevel.nodes()[0].at("name"), "bob");
}

TEST_P(RpcHandlers, LocksHoldOtherMachinesOffUntilReleasedOrLapsed) {
  int32_t file = fidOf(publish(alice_, top_, "f", "v1"));
  // A login without a machine id gets a new one, so the same account acts as two machines.
  Login laptop = login("alice", "secret");  // a second machine of the same account
  ASSERT_NE(laptop.machine, alice_.machine);
  auto lock = [&](const Login& as, bool on) {
    return call("lockFile", {I("fid", file), I("version", 0), B("shouldLock", on)}, &as).message();
  };
  ASSERT_EQ(lock(alice_, true), "");
  // The other machine can still read the lock state, holder machine and user.
  Members locked = call("getNode", {I("fid", file)}, &laptop).nodes().at(0);
  EXPECT_EQ(locked.at("lockState"), "true");
  EXPECT_EQ(locked.at("lockLocation"), alice_.machine);
  EXPECT_EQ(locked.at("lockUser"), "alice");
  const std::string kLocked = "The file is locked by another machine";
  // While the lock holds, the other machine can neither lock nor unlock, and cannot publish,
  // delete, rename or move the file. The publish helper answers the message with "RPC " in front.
  EXPECT_EQ(lock(laptop, true), kLocked);
  EXPECT_EQ(lock(laptop, false), kLocked);
  EXPECT_EQ(publishVersion(laptop, file, "v2"), "RPC " + kLocked);
  EXPECT_EQ(call("deleteFile", {I("fid", file)}, &laptop).message(), kLocked);
  EXPECT_EQ(call("setFidProperties", {I("fid", file), S("name", "g")}, &laptop).message(), kLocked);
  EXPECT_EQ(call("moveFid", {I("fid", file), I("newParentFid", 0)}, &laptop).message(), kLocked);
  // The holder goes on working.
  EXPECT_EQ(fidOf(publishVersion(alice_, file, "v2")), file);
  // Once released, the lock goes to whoever asks next, and the first machine is then the one kept
  // out.
  EXPECT_EQ(lock(alice_, false), "");
  EXPECT_EQ(lock(laptop, true), "");
  EXPECT_EQ(lock(alice_, true), kLocked);
  *now_ += config_.lockSeconds + 1;
  EXPECT_EQ(lock(alice_, true), "");
  // Folders cannot be locked.
  EXPECT_THAT(call("lockFile", {I("fid", top_), I("version", 0), B("shouldLock", true)}, &alice_)
                  .message(),
              HasSubstr("Only files"));
}

TEST_P(RpcHandlers, ExpiredAccountMayReadButNotChange) {
  // The fourth argument is the expiration time, one second ago; getUserAccount reports it
  // unchanged.
  addAccount("old", "pw", 1000, *now_ - 1);
  Login old = login("old", "pw");
  AnswerView account = call("getUserAccount", {}, &old);
  EXPECT_EQ(account.value("accountExpirationDate"), std::to_string(*now_ - 1));
  EXPECT_EQ(account.value("accountState"), "false");
  // An expired account can still log in and read, but creating a folder or publishing is refused.
  int32_t top = topFolder(old);
  EXPECT_EQ(call("createFolder", {S("folderName", "x"), I("parentFid", top)}, &old).message(),
            "Account expired");
  EXPECT_EQ(publish(old, top, "f", "x"), "RPC Account expired");
  EXPECT_EQ(call("getChildNodes", {I("fid", top)}, &old).message(), "");
}

TEST_P(RpcHandlers, UserAccountReportsQuotaAndNeverThePassword) {
  // Without explicit values the account has a quota of 1048576 bytes (1 << 20) and expires at
  // INT32_MAX. The password never appears among the answer's members.
  AnswerView before = call("getUserAccount", {}, &alice_);
  EXPECT_EQ(before.value("loginid"), "alice");
  EXPECT_EQ(before.value("totalQuota"), std::to_string(1 << 20));
  EXPECT_EQ(before.value("quotaAvailable"), std::to_string(1 << 20));
  EXPECT_EQ(before.value("accountExpirationDate"), std::to_string(INT32_MAX));
  EXPECT_FALSE(before.has("password"));
  // Both versions count: 1000 + 24 = 1024 bytes used, leaving 1048576 - 1024 = 1047552 available.
  int32_t file = fidOf(publish(alice_, top_, "f", std::string(1000, 'a')));
  publishVersion(alice_, file, std::string(24, 'b'));
  AnswerView after = call("getUserAccount", {}, &alice_);
  EXPECT_EQ(after.value("quotaUsed"), "1024");  // kept versions count
  EXPECT_EQ(after.value("quotaAvailable"), std::to_string((1 << 20) - 1024));
}

TEST_P(RpcHandlers, AnswersUseTheBeanShapeTheClientScans) {
  // A refusal is one SiteApiException bean whose message member is a java.lang.String, with two
  // spaces of indentation per level and a final newline.
  AnswerView refused = call("getNode", {I("fid", 77)}, &alice_);
  EXPECT_EQ(refused.text(),
            "<newobject>\n"
            "  <bean name=\"viruraved.xmlsiteapi2.remoteobjects.SiteApiException\">\n"
            "    <member>\n"
            "      <name>message</name>\n"
            "      <type>java.lang.String</type>\n"
            "      <value>No file or folder with FID 77</value>\n"
            "    </member>\n"
            "  </bean>\n"
            "</newobject>\n");
  // <, >, & and " in the name must come back escaped as entities in the value element.
  int32_t folder = createFolder(alice_, top_, "a<b>&\"c\"");
  AnswerView node = call("getNode", {I("fid", folder)}, &alice_);
  EXPECT_THAT(node.text(), HasSubstr("<array length=\"1\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n"
                                     "    <bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n"));
  EXPECT_THAT(node.text(), HasSubstr("<type>java.lang.String</type>\n        <value>a&lt;b&gt;&amp;&quot;c&quot;</value>"));
  // Dates are written as a plain number under the java.util.Date type.
  EXPECT_THAT(node.text(), HasSubstr("<name>creationDate</name>\n        <type>java.util.Date</type>\n        <value>1700000000</value>"));
  // Answers with one result put it in their last (and only) value element.
  AnswerView created = call("createFolder", {S("folderName", "n"), I("parentFid", top_)}, &alice_);
  EXPECT_EQ(created.text().find("<value>"), created.text().rfind("<value>"));
}

}  // namespace
}  // namespace vxa::test
