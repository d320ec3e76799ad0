/*
 * Checks how PayloadCodec encodes requests and decodes answers. It covers RSA encryption of
 * request text in fixed-size pieces under a server key, gzip compression of requests, bounded
 * decompression of answers and random call passwords. It also checks ScrambleBuffer, Scrambler and
 * PlainBuffer, which XOR bytes with a repeating key. Encrypted output is checked by decrypting it
 * with the same test key. Compressed output is compared with a Crypto++ file pipeline and with a
 * separate gunzip.
 */
#include "siteapi/payload_codec.h"

#include <cryptopp/files.h>
#include <cryptopp/gzip.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "siteapi/scramble_buffer.h"
#include "test_rsa_key.h"

namespace vxa {
namespace {

// Function-local static: the key is built on first use and then shared by every test in this file
// that calls testKey.
const test::TestRsaKey& testKey() {
  static const test::TestRsaKey key;
  return key;
}

// The key is set inside an EXPECT, so a refused key marks the test as failed while a codec is
// still returned; that codec's later encryptRequest calls then fail too.
PayloadCodec codecWithKey() {
  PayloadCodec codec("Site");
  EXPECT_TRUE(codec.setServerKey(testKey().modulusText(), testKey().exponentText()));
  return codec;
}

TEST(PayloadCodecTest, PiecesOf22BytesBecomeBlocksOf64) {
  PayloadCodec codec = codecWithKey();
  std::mt19937 gen(7);
  // The lengths sit on both sides of the 22-byte piece size and of its double, so both partial
  // last pieces and exact fits are covered.
  for (size_t length : {1u, 21u, 22u, 23u, 44u, 45u, 500u}) {
    std::string plain(length, '\0');
    for (char& c : plain) c = static_cast<char>(gen());
    auto body = codec.encryptRequest(plain);
    ASSERT_TRUE(body);
    // Ceiling division of the length by 22, times 64: 21 gives (21+21)/22 = 1 block of 64 bytes,
    // 23 gives 44/22 = 2 blocks or 128 bytes, and 500 gives 521/22 = 23 blocks or 1472 bytes.
    EXPECT_EQ(body->size(), 64 * ((length + 21) / 22)) << length;
    std::string back;
    ASSERT_TRUE(testKey().decryptBlocks(*body, &back)) << length;
    EXPECT_EQ(back, plain) << length;
  }
  EXPECT_EQ(codec.encryptRequest(std::string(22, 'a'))->size(), 64u);
  EXPECT_EQ(codec.encryptRequest(std::string(23, 'a'))->size(), 128u);
}

TEST(PayloadCodecTest, OaepRandomInputDiffersBetweenRequests) {
  PayloadCodec codec = codecWithKey();
  // Equal plaintexts must encrypt to different bodies, which holds only when each encryption draws
  // fresh random input.
  EXPECT_NE(*codec.encryptRequest("same request"), *codec.encryptRequest("same request"));
}

TEST(PayloadCodecTest, NoKeyNoEncryption) {
  PayloadCodec codec("Site");
  EXPECT_FALSE(codec.hasServerKey());
  EXPECT_FALSE(codec.encryptRequest("abc"));
  // Each of these is refused: an empty modulus, one with non-digit characters, a valid modulus
  // with trailing text, and a modulus too small to hold a piece.
  const std::pair<std::string, std::string> badKeys[] = {
      {"", "65537"},           {"123abc", "65537"},
      {testKey().modulusText() + ".", "65537"},
      {"15", "3"},             // far too small for any OAEP piece
  };
  for (const auto& [modulus, exponent] : badKeys) {
    EXPECT_FALSE(codec.setServerKey(modulus, exponent)) << modulus;
    EXPECT_FALSE(codec.hasServerKey());
  }
}

TEST(PayloadCodecTest, CompressedRequestEqualsTheFilePipelineAtLevel9) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "          <member>\n            <name>fid" + std::to_string(i) + "</name>\n";
  namespace fs = std::filesystem;
  // The process id in the folder name keeps concurrent test processes from sharing files.
  fs::path dir = fs::temp_directory_path() / ("vxa-codec-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "xmlrequest", std::ios::binary) << text;
  }
  // In Crypto++ an attached filter is owned by the one it is attached to. The temporary FileSource
  // therefore frees Gzip and FileSink, closing the output file, at the end of this statement and
  // before the file is read back.
  CryptoPP::FileSource((dir / "xmlrequest").c_str(), true,
                       new CryptoPP::Gzip(new CryptoPP::FileSink((dir / "gzipxmlrequest").c_str()),
                                          9));
  std::ifstream in(dir / "gzipxmlrequest", std::ios::binary);
  std::string fromFiles((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The folder is removed before the assertions, so an early return from ASSERT_GT does not leave
  // it behind.
  fs::remove_all(dir);

  std::string inMemory = PayloadCodec::compressRequest(text);
  EXPECT_EQ(inMemory, fromFiles);
  ASSERT_GT(inMemory.size(), 10u);
  // The first two bytes are the gzip identification bytes.
  EXPECT_EQ(static_cast<unsigned char>(inMemory[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(inMemory[1]), 0x8b);
  EXPECT_EQ(static_cast<unsigned char>(inMemory[8]), 2);  // "maximum compression" flag
  EXPECT_EQ(test::gunzipBytes(inMemory), text);
}

TEST(PayloadCodecTest, DecompressAnswer) {
  const std::string text = "<newobject>answer</newobject>";
  std::string gz = test::gzipBytes(text);
  std::string out, error;
  ASSERT_TRUE(PayloadCodec::decompressAnswer(gz, 1 << 20, &out, &error)) << error;
  EXPECT_EQ(out, text);

  std::string badCrc = gz;
  // A gzip stream ends with the CRC32 and then the uncompressed size, four bytes each, so size - 6
  // falls inside the CRC. Flipping bits there leaves the data intact and makes only the checksum
  // wrong.
  badCrc[badCrc.size() - 6] ^= 0x55;
  const std::pair<const char*, std::string> broken[] = {
      {"not gzip", "plain text, not compressed"},
      {"cut short", gz.substr(0, gz.size() / 2)},
      {"bad checksum", badCrc},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : broken) {
    error.clear();
    EXPECT_FALSE(PayloadCodec::decompressAnswer(bytes, 1 << 20, &out, &error)) << name;
    EXPECT_NE(error, "") << name;
  }

  // Eight MiB of zeros compress to a small stream that still expands past the 1 MiB limit passed
  // in. The size check during decompression, not the input size, must reject it.
  std::string bomb = test::gzipBytes(std::string(8 << 20, '\0'));
  EXPECT_FALSE(PayloadCodec::decompressAnswer(bomb, 1 << 20, &out, &error));
  EXPECT_EQ(error, "ERROR answer from server too large after decompression.");
}

TEST(ScrambleBufferTest, FourZeroBytesInTwoAppends) {
  ScrambleBuffer buffer("abc");
  const char zeros[2] = {0, 0};
  buffer.append(zeros, 2);
  buffer.append(zeros, 2);
  // Zero bytes XORed with the key come out as the key itself, and the key position carries over
  // between appends: the four zeros become a, b, c and then a again.
  EXPECT_EQ(buffer.bytes(), "abca");
  EXPECT_EQ(buffer.length(), 4u);
}

TEST(ScrambleBufferTest, StreamedScramblingMatchesOneBufferAndUndoesItself) {
  std::string data(10007, '\0');
  std::mt19937 gen(3);
  for (char& c : data) c = static_cast<char>(gen());
  const std::string key = "K3yOfThirtyTwoCharactersXXXXXXXX";
  ScrambleBuffer whole(key);
  whole.append(data.data(), data.size());
  EXPECT_EQ(whole.bytes(), test::xorWithKey(data, key));

  Scrambler stream(key);
  std::string pieces = data;
  // Chunk sizes run 1, 4, 13, 40, 121, 364, 1093, 282 and so on (step*3 mod 1499, plus one). The
  // boundaries therefore fall at uneven offsets against the 32-byte key, which tests that
  // Scrambler keeps its key position between calls.
  for (size_t pos = 0, step = 1; pos < pieces.size(); pos += step, step = step * 3 % 1499 + 1)
    stream.apply(pieces.data() + pos, std::min(step, pieces.size() - pos));
  EXPECT_EQ(pieces, whole.bytes());

  ScrambleBuffer back(key);
  // XORing with the same key a second time restores the original bytes.
  back.append(whole.bytes().data(), whole.length());
  EXPECT_EQ(back.bytes(), data);

  PlainBuffer plain;
  plain.append(data.data(), data.size());
  EXPECT_EQ(plain.bytes(), data);
}

TEST(PayloadCodecTest, CallPasswords) {
  for (size_t length : {0u, 1u, 32u, 200u}) {
    std::string p = PayloadCodec::newCallPassword(length);
    EXPECT_EQ(p.size(), length);
    EXPECT_EQ(p.find_first_not_of(PayloadCodec::kPasswordAlphabet), std::string::npos) << p;
  }
  // Passwords made one right after the other (same second) differ.
  std::set<std::string> seen;
  // A set keeps only distinct texts, so a size of 50 means no two of the fifty passwords matched.
  for (int i = 0; i < 50; ++i) seen.insert(PayloadCodec::newCallPassword(32));
  EXPECT_EQ(seen.size(), 50u);
  // Every character of the alphabet turns up.
  std::string many = PayloadCodec::newCallPassword(20000);
  // Across 20000 draws the chance that any one of the 62 characters never shows up is negligible,
  // so all of them must appear.
  EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), 62u);
}

}  // namespace
}  // namespace vxa
