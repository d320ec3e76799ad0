// Names in UTF-8 on the server side: which names the tree accepts, request
// documents of the client's own writer read back byte for byte, and the
// other ways a name enters (the update publisher, the administrator's
// account texts).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "server/admin_command_line.h"
#include "server/node_name.h"
#include "server/request_document.h"
#include "server/update_publisher.h"
#include "service_fixture.h"
#include "siteapi/request_writer.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Builds a name of an exact byte length by repeating piece; for example, 85 copies of a three-byte
// character give 255 bytes. A count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each accepted name must pass checkNodeName, and err is printed only to explain a failure. Each
// refused name must fail with the same single message, whatever the fault in its bytes.
TEST(NodeNames, Utf8NamesAreAcceptedAndOtherBytesRefused) {
  const std::pair<const char*, std::string> accepted[] = {
      {"accented Latin", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"NFD", "e\xCC\x81.txt"},
      {"CJK", "\xE6\x97\xA5\xE8\xAA\x8C.txt"},
      {"emoji", "\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF"},
      {"punctuation other systems refuse", "Meeting: notes?.txt \\ * | \" < >"},
      {"255 bytes of three-byte characters", repeated("\xE6\x97\xA5", 85)},
  };
  // The label of each pair goes into the failure output, so a failing expectation says which case
  // broke.
  for (const auto& [what, name] : accepted) {
    std::string err;
    EXPECT_TRUE(checkNodeName(name, err)) << what << ": " << err;
  }
  // The refused cases cover bytes that can never start a character, sequences cut short, overlong
  // encodings, a surrogate and a code point past the top of the range.
  const std::pair<const char*, std::string> refused[] = {
      {"Latin-1", "caf\xE9"},
      {"byte FF", "\xFF"},
      {"byte F8", "\xF8\x88\x80\x80\x80"},
      {"stray continuation", "a\x80"},
      {"missing continuation", "\xC3"},
      {"lead before ASCII", "\xE6\x97x"},
      {"overlong two-byte", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x9F\xBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xBF\xBF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& [what, name] : refused) {
    std::string err;
    EXPECT_FALSE(checkNodeName(name, err)) << what;
    EXPECT_EQ(err, "The name is not valid UTF-8") << what;
  }
  // The byte limit counts bytes, not characters.
  std::string err;
  // 85 three-byte characters plus one ASCII byte make 256 bytes, one over the limit. That is only
  // 86 characters, while the accepted case of 85 characters is exactly 255 bytes.
  EXPECT_FALSE(checkNodeName(repeated("\xE6\x97\xA5", 85) + "x", err));
  EXPECT_EQ(err, "A name must not be longer than 255 bytes");
}

// Each name is written by buildRequestDocument as both folderName and description and must read
// back unchanged. The list holds the XML special characters, quotes, a backslash, blanks at both
// ends and the literal text "a&amp;b", so escaping on write and unescaping on read must undo each
// other exactly, never unescaping twice.
TEST(NodeNames, ClientRequestDocumentsReachTheServerByteForByte) {
  const std::string names[] = {
      "na\xC3\xAFve caf\xC3\xA9.txt", "\xC3\xA9", "e\xCC\x81", "\xE4\xBC\x9A\xE8\xAE\xAE",
      "\xF0\x9F\x8E\x89", "a&b<c>\"q\".txt", "it's", "back\\slash", " blank ", "a&amp;b",
  };
  for (const std::string& name : names) {
    const std::string document = buildRequestDocument(
        "CreateFolderRequestObject", "createFolder", "pw", "site",
        "sessionid%s, folderName%s, description%s,\t\t\tparentFid%i",
        {CallArgument::text("S"), CallArgument::text(name), CallArgument::text(name),
         CallArgument::integer(1)});
    RequestDocument request;
    std::string err;
    // ASSERT ends the whole test at the first document that does not parse, and prints that
    // document.
    ASSERT_TRUE(request.parse(document, err)) << err << "\n" << document;
    std::string folderName, description;
    ASSERT_TRUE(request.text("folderName", folderName, err)) << err;
    ASSERT_TRUE(request.text("description", description, err)) << err;
    EXPECT_EQ(folderName, name);
    EXPECT_EQ(description, name);
  }
}

// Each case runs once per store kind. other_ gives paths outside the service's data folder, for
// the release folder and the administrator's data folder.
class NamesEnteringOtherWays : public StoreParameterised<ServiceFixture> {
 protected:
  TempDir other_;  // folders beside the service's data folder
};

VXA_ON_EVERY_STORE(NamesEnteringOtherWays);

// The first publish of a release holding one UTF-8-named file must report one file and leave one
// node with that exact name. After a Latin-1-named file is added, the next publish fails with that
// file's full path in front of the name check's message.
TEST_P(NamesEnteringOtherWays, UpdatePublisherTakesUtf8NamesAndRefusesOthers) {
  const std::string release = other_.file("release");
  std::filesystem::create_directories(release);
  ASSERT_TRUE(writeFile(release + "/caf\xC3\xA9.txt", "ok"));
  UpdatePublishReport report;
  std::string err;
  UpdateSigningKey key;
  ASSERT_TRUE(UpdateSigningKey::generate(key, err)) << err;
  ASSERT_TRUE(UpdatePublisher(*storage_, *now_).publish(release, "4.1", key, report, err)) << err;
  EXPECT_EQ(report.filesPublished, 1);
  std::vector<NodeRecord> nodes;
  AccountRecord orchid;
  // The published nodes belong to the account with login kUpdateLogin; its id and report.folderFid
  // locate them.
  ASSERT_TRUE(storage_->accounts().findByLogin(kUpdateLogin, orchid));
  ASSERT_TRUE(storage_->nodes().children(orchid.id, report.folderFid, "", *now_, nodes, err)) << err;
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, "caf\xC3\xA9.txt");

  ASSERT_TRUE(writeFile(release + "/caf\xE9.txt", "Latin-1 name"));
  EXPECT_FALSE(UpdatePublisher(*storage_, *now_).publish(release, "4.2", key, report, err));
  EXPECT_EQ(err, release + "/caf\xE9.txt: The name is not valid UTF-8");
}

TEST_P(NamesEnteringOtherWays, AccountNamesMustBeUtf8) {
  const std::string data = other_.file("data");
  std::ostringstream out, err;
  AdminCommandLine admin(out, err);
  // This run gives no --db and a first name that is not UTF-8. It must exit with 2 and name the
  // offending option in its error output.
  EXPECT_EQ(admin.run({"account-add", "--data", data, "bob", "pw", "--first-name", "Ren\xE9"}, {}),
            2);
  EXPECT_THAT(err.str(), HasSubstr("--first-name is not valid UTF-8"));
  EXPECT_EQ(admin.run({"account-add", "--data", data, "--db", config_.databaseUrl, "bob", "pw",
                       "--first-name", "Ren\xC3\xA9", "--last-name", "\xE7\x94\xB0\xE4\xB8\xAD"},
                      {}),
            0)
      << err.str();
  // A separate SiteStorage opens the same data folder and config, so the names are read back from
  // what the command stored.
  SiteStorage storage(config_);
  std::string openErr;
  ASSERT_TRUE(storage.open(data, openErr)) << openErr;
  AccountRecord bob;
  ASSERT_TRUE(storage.accounts().findByLogin("bob", bob));
  EXPECT_EQ(bob.firstName, "Ren\xC3\xA9");
  EXPECT_EQ(bob.lastName, "\xE7\x94\xB0\xE4\xB8\xAD");
}

}  // namespace
}  // namespace vxa::test
