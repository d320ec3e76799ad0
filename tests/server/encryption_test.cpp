// The encrypted path with the fixed test key: the key servlet, requests
// gzipped and RSA-encrypted the way the engine's codec does it (with
// Crypto++ here, independently of the server's zlib), answers and file
// bytes scrambled with the call password.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_codec.h"
#include "server/gzip_codec.h"
#include "server/scrambler.h"
#include "service_fixture.h"
#include "test_key.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

class Encryption : public StoreParameterised<ServiceFixture> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    addAccount("alice", "secret");
  }

  // One encrypted call; the answer unscrambled and gunzipped.
  AnswerView encryptedCall(const std::string& method, std::vector<Arg> args, const std::string& password,
                           const Login* as = nullptr) {
    if (as != nullptr) args.insert(args.begin(), S("sessionid", as->session));
    std::string body = encryptLikeTheClient(gzipLevel9(requestText(method, beanFor(method), args, password)));
    EXPECT_EQ(body.size() % 64, 0u);
    return AnswerView(gunzip(unscramble(service_->handleRpc(body), password)));
  }
};

VXA_ON_EVERY_STORE(Encryption);

TEST_P(Encryption, KeyServletGivesModulusAndExponent) {
  AnswerView key(service_->handleKeyRequest(keyRequestText()));
  EXPECT_EQ(key.message(), "");
  EXPECT_EQ(key.value("publicKey"), std::string(kTestKeyModulus) + " " + kTestKeyExponent);
  EXPECT_EQ(storage_->key().key().GetModulus().BitCount(), 512u);
  EXPECT_THAT(AnswerView(service_->handleKeyRequest("<newobject/>")).message(), HasSubstr("Malformed"));
  EXPECT_THAT(AnswerView(service_->handleKeyRequest(
                             requestText("getNode", "GetNodeRequestObject", {I("fid", 1)})))
                  .message(),
              HasSubstr("answers only SERVERKEY.getCPublicKey"));
}

TEST_P(Encryption, EncryptedCallsWorkWithEveryPasswordLength) {
  for (const std::string& password :
       std::vector<std::string>{"k", "abcdefghijklmnopqrstuvwxyzABCDEF", std::string(100, 'Q')}) {
    SCOPED_TRACE(password);
    AnswerView login = encryptedCall(
        "loginUser", {S("siteName", "s"), S("userLoginid", "alice"), S("userPassword", "secret")}, password);
    ASSERT_EQ(login.message(), "") << login.text();
    Login as{login.value("sessionid"), login.value("machineid")};
    AnswerView top = encryptedCall("getChildNodes", {I("fid", 0)}, password, &as);
    ASSERT_EQ(top.arrayLength(), 1);
    EXPECT_EQ(top.nodes()[0].at("nodeType"), "3");
    // The same session serves plain calls too.
    EXPECT_EQ(call("getChildNodes", {I("fid", 0)}, &as).arrayLength(), 1);
  }
  AnswerView refused = encryptedCall(
      "loginUser", {S("userLoginid", "alice"), S("userPassword", "nope")}, "xyz");
  EXPECT_EQ(refused.message(), "Invalid Password");
}

TEST_P(Encryption, BlocksThatHappenToStartLikeXmlAreStillDecrypted) {
  const std::string text = requestText("loginUser", "LoginUserRequestObject",
                                       {S("userLoginid", "alice"), S("userPassword", "secret")}, "pw");
  std::string body;
  // About one body in 200 starts with "<"; the search is bounded.
  for (int i = 0; i < 20000 && (body.empty() || body[0] != '<'); ++i) {
    body = encryptLikeTheClient(gzipLevel9(text));
  }
  ASSERT_EQ(body[0], '<');
  AnswerView a(gunzip(unscramble(service_->handleRpc(body), "pw")));
  EXPECT_EQ(a.message(), "");
  EXPECT_EQ(a.value("sessionid").size(), 32u);
}

TEST_P(Encryption, FileBytesTravelScrambledWithTheCallPassword) {
  const std::string password = "CallPassword0123456789abcdefghij";
  AnswerView login = encryptedCall(
      "loginUser", {S("userLoginid", "alice"), S("userPassword", "secret")}, password);
  Login as{login.value("sessionid"), login.value("machineid")};
  int32_t top = topFolder(as);
  const std::string content = "secret file contents, longer than the password " + std::string(70, '#');
  std::string ticket = encryptedCall("publishFile",
                                     {S("teamroomFileName", "f.bin"), I("parentFid", top),
                                      B("versionPublish", false)},
                                     password, &as)
                           .value("ticket");
  ASSERT_EQ(ticket.size(), 32u);
  // The client scrambles the file bytes, not the ticket.
  int32_t fid = fidOf(uploadBody(ticket + unscramble(content, password), 13));
  ASSERT_GT(fid, 0);
  // Stored plainly: a plain retrieval gives the original bytes.
  EXPECT_EQ(retrieve(as, fid), content);
  std::string id = encryptedCall("retrieveFile", {I("version", 0), I("fid", fid)}, password, &as)
                       .value("requestID");
  std::string scrambled = downloadBody(id);
  EXPECT_NE(scrambled, content);
  EXPECT_EQ(unscramble(scrambled, password), content);
}

TEST_P(Encryption, UndecryptableBodiesGetAnAnswer) {
  std::string body = encryptLikeTheClient(gzipLevel9(
      requestText("loginUser", "LoginUserRequestObject",
                  {S("userLoginid", "alice"), S("userPassword", "secret")}, "pw")));
  struct Case {
    std::string name, body, message;
    bool gzipped;
  } cases[] = {
      {"flipped bit", [&] { std::string b = body; b[70] ^= 1; return b; }(), "does not decrypt", true},
      {"not gzip", encryptLikeTheClient("plain text, not gzip"), "not a valid gzip stream", true},
      // 6 MiB of spaces gzip into about 390 blocks, within the encrypted
      // body limit, and unpack beyond the document limit.
      {"gzip bomb", encryptLikeTheClient(gzipLevel9(std::string(6u << 20, ' '))), "beyond the size limit",
       true},
      {"cut block", body.substr(0, body.size() - 1), "Malformed request document", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No call password is known, so an answer to blocks is gzipped without
    // scrambling; a body that cannot be blocks is answered plainly.
    std::string answer = service_->handleRpc(c.body);
    AnswerView a(c.gzipped ? gunzip(answer) : answer);
    EXPECT_THAT(a.message(), HasSubstr(c.message));
  }
}

// Blocks can be made with the public key alone, and each costs the server a
// private-key operation: bodies beyond what a real call needs are refused
// before the first block is decrypted.
TEST_P(Encryption, BodiesBeyondWhatACallNeedsAreRefusedBeforeDecrypting) {
  const std::size_t limitBlocks = 512;
  // Random letters hardly compress: the document needs more than 512 blocks.
  std::string filler;
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (uint32_t x = 12345; filler.size() < 20000;) {
    x = x * 1103515245u + 12345u;
    filler += letters[(x >> 16) % 62];
  }
  const std::string large = encryptLikeTheClient(gzipLevel9(requestText(
      "loginUser", "LoginUserRequestObject",
      {S("userLoginid", "alice"), S("userPassword", "secret"), S("note", filler)}, "pw")));
  ASSERT_GT(large.size(), limitBlocks * 64);
  struct Case {
    std::string name, body, message;
  } cases[] = {
      // Garbage blocks show whether decryption was tried: at the limit it
      // is, one block more and it is not.
      {"garbage at the limit", std::string(limitBlocks * 64, '\x5a'), "does not decrypt"},
      {"garbage over the limit", std::string((limitBlocks + 1) * 64, '\x5a'),
       "Encrypted request of 32832 bytes exceeds the limit of 32768 bytes; it was not decrypted"},
      {"valid request over the limit", large, "exceeds the limit of 32768 bytes; it was not decrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerView a(gunzip(service_->handleRpc(c.body)));
    EXPECT_THAT(a.message(), HasSubstr(c.message));
    EXPECT_EQ(a.value("sessionid"), "");
  }
}

TEST(Scrambler, PositionRunsOnAcrossPieces) {
  Scrambler s("abc");
  std::string first(2, '\0'), second(2, '\0');
  s.apply(first);
  s.apply(second);
  EXPECT_EQ(first + second, "abca");
  std::string mid(3, '\0');
  Scrambler("abc", 4).apply(mid);
  EXPECT_EQ(mid, "bca");
  std::string same = "unchanged";
  Scrambler("").apply(same);
  EXPECT_EQ(same, "unchanged");
}

TEST(GzipCodec, RoundTripsWithTheOtherImplementation) {
  const std::string text = "<newobject>" + std::string(5000, 'x') + "</newobject>";
  EXPECT_EQ(gunzip(gzipCompress(text)), text);
  std::string out, err;
  ASSERT_TRUE(gzipDecompress(gzipLevel9(text), 1 << 20, out, err)) << err;
  EXPECT_EQ(out, text);
  EXPECT_FALSE(gzipDecompress(gzipLevel9(text), 100, out, err));
  EXPECT_FALSE(gzipDecompress(gzipLevel9(text).substr(0, 20), 1 << 20, out, err));
}

}  // namespace
}  // namespace vxa::test
