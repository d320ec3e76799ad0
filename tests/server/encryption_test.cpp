// The encrypted path with the fixed test key: the key servlet, requests
// gzipped and RSA-encrypted the way the engine's codec does it (with
// Crypto++ here, independently of the server's zlib), answers and file
// bytes scrambled with the call password.

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/integer.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/gzip_codec.h"
#include "server/scrambler.h"
#include "service_fixture.h"
#include "test_key.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

std::string gzipLevel9(const std::string& text) {
  std::string out;
  CryptoPP::StringSource(text, true,
                         new CryptoPP::Gzip(new CryptoPP::StringSink(out), CryptoPP::Gzip::MAX_DEFLATE_LEVEL));
  return out;
}

std::string gunzip(const std::string& data) {
  std::string out;
  try {
    CryptoPP::StringSource(data, true, new CryptoPP::Gunzip(new CryptoPP::StringSink(out)));
  } catch (const CryptoPP::Exception& e) {
    return std::string("gunzip failed: ") + e.what();
  }
  return out;
}

// 22-byte pieces, each RSAES-OAEP-SHA1 encrypted into a 64-byte block.
std::string encryptLikeTheClient(const std::string& compressed) {
  CryptoPP::RSA::PublicKey key;
  key.Initialize(CryptoPP::Integer(kTestKeyModulus), CryptoPP::Integer(kTestKeyExponent));
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
  CryptoPP::AutoSeededRandomPool rng;
  std::string out;
  for (std::size_t at = 0; at < compressed.size(); at += 22) {
    std::size_t n = std::min<std::size_t>(22, compressed.size() - at);
    CryptoPP::byte block[64];
    encryptor.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(compressed.data() + at), n, block);
    out.append(reinterpret_cast<const char*>(block), sizeof block);
  }
  return out;
}

std::string unscramble(std::string bytes, const std::string& key) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
  return bytes;
}

class Encryption : public ServiceFixture {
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

TEST_F(Encryption, KeyServletGivesModulusAndExponent) {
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

TEST_F(Encryption, EncryptedCallsWorkWithEveryPasswordLength) {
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

TEST_F(Encryption, BlocksThatHappenToStartLikeXmlAreStillDecrypted) {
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

TEST_F(Encryption, FileBytesTravelScrambledWithTheCallPassword) {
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

TEST_F(Encryption, UndecryptableBodiesGetAnAnswer) {
  std::string body = encryptLikeTheClient(gzipLevel9(
      requestText("loginUser", "LoginUserRequestObject",
                  {S("userLoginid", "alice"), S("userPassword", "secret")}, "pw")));
  struct Case {
    std::string name, body, message;
    bool gzipped;
  } cases[] = {
      {"flipped bit", [&] { std::string b = body; b[70] ^= 1; return b; }(), "does not decrypt", true},
      {"not gzip", encryptLikeTheClient("plain text, not gzip"), "not a valid gzip stream", true},
      {"gzip bomb", encryptLikeTheClient(gzipLevel9(std::string(8u << 20, ' '))), "beyond the size limit",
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
