// The pieces of an update signature: Ed25519 as published test vectors have
// it, the key and signature texts, the exact signed byte layout, and the
// sentence that tells which item departs from what was signed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "update/signature/hex_text.h"
#include "update/signature/update_manifest.h"
#include "update/signature/update_public_key.h"
#include "update/signature/update_signature_file.h"
#include "update/signature/update_signing_key.h"

namespace vxa {
namespace {

using namespace std::string_literals;

// Builds a verifier by parsing the signing key's own public text, so every use also checks that
// this text parses back. A parse failure is recorded as a non-fatal failure, and a
// default-constructed key is returned.
UpdatePublicKey publicKeyOf(const UpdateSigningKey& key) {
  UpdatePublicKey out;
  std::string err;
  EXPECT_TRUE(UpdatePublicKey::fromText(key.publicText(), out, err)) << err;
  return out;
}

// For each vector, the secret is loaded as a private key file, and the derived public text and
// signature are compared with the published values. The verifier must then accept the signature
// and refuse a changed message, a bit-flipped signature and a truncated one.
TEST(UpdateSigningKey, SignsAsTheEd25519TestVectorsSay) {
  // The message is a std::string so that the empty message keeps its length and "v.message + "x""
  // appends a byte instead of doing pointer arithmetic.
  struct Vector {
    const char* secret;
    const char* publicKey;
    std::string message;
    const char* signature;
  };
  // The first two published Ed25519 test vectors: the empty message and the
  // one-byte message 0x72, with their keys and signatures.
  const Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
       "6bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
       "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Vector& v : vectors) {
    // Labels any failure with the vector's public key, so the failing vector can be told apart.
    SCOPED_TRACE(v.publicKey);
    UpdateSigningKey key;
    std::string err, signature;
    // A private key text is the label, one space, 64 hex digits and a newline. ASSERT ends this
    // vector, since everything after it needs the key.
    ASSERT_TRUE(UpdateSigningKey::fromText("nimbrel-update-private-key "s + v.secret + "\n", key, err))
        << err;
    EXPECT_EQ(key.publicText(), "nimbrel-update-public-key "s + v.publicKey + "\n");
    ASSERT_TRUE(key.sign(v.message, signature, err)) << err;
    // Compared as hex, so a mismatch prints readable text and matches the lowercase literals
    // above.
    EXPECT_EQ(toHex(signature), v.signature);

    UpdatePublicKey verifier = publicKeyOf(key);
    EXPECT_TRUE(verifier.verify(v.message, signature));
    // One appended byte must already break verification.
    EXPECT_FALSE(verifier.verify(v.message + "x", signature));
    std::string flipped = signature;
    // Flips the lowest bit of byte 10. A one-bit change anywhere in the signature must be refused.
    flipped[10] ^= 1;
    EXPECT_FALSE(verifier.verify(v.message, flipped));
    // 63 bytes is one short of an Ed25519 signature, and it must be refused.
    EXPECT_FALSE(verifier.verify(v.message, signature.substr(0, 63)));
  }
}

TEST(UpdateSigningKey, FreshKeysDifferAndOnlyTheirOwnSignaturesVerify) {
  UpdateSigningKey a, b, again;
  std::string err, signature;
  ASSERT_TRUE(UpdateSigningKey::generate(a, err)) << err;
  ASSERT_TRUE(UpdateSigningKey::generate(b, err)) << err;
  // Two generated keys with equal public texts fail here, which catches a generator that hands out
  // a fixed key.
  EXPECT_NE(a.publicText(), b.publicText());
  ASSERT_TRUE(a.sign("update", signature, err)) << err;
  EXPECT_TRUE(publicKeyOf(a).verify("update", signature));
  EXPECT_FALSE(publicKeyOf(b).verify("update", signature));
  // The private key file gives the same key back.
  ASSERT_TRUE(UpdateSigningKey::fromText(a.text(), again, err)) << err;
  // The public key is derived from the secret, so equal public texts show that the secret survived
  // the text round trip.
  EXPECT_EQ(again.publicText(), a.publicText());
}

// Each text goes to both parsers. The label picks the parser. Surrounding whitespace, a CR before
// the newline, a missing newline and uppercase digits are accepted. 62 or 66 digits, a non-hex
// digit, two spaces, a trailing word, a bare hex string and empty text are refused.
TEST(UpdateKeyTexts, OnlyWellFormedKeyFilesAreRead) {
  const std::string hex64(64, 'a');
  struct Case {
    std::string text;
    bool privateOk;
    bool publicOk;
  };
  const Case cases[] = {
      {"nimbrel-update-private-key " + hex64 + "\n", true, false},
      {"  nimbrel-update-private-key " + hex64 + "  \r\n", true, false},
      {"nimbrel-update-public-key " + hex64 + "\n", false, true},
      {"nimbrel-update-public-key " + std::string(64, 'A'), false, true},
      {"nimbrel-update-public-key " + hex64.substr(2), false, false},
      {"nimbrel-update-public-key " + hex64 + "00", false, false},
      {"nimbrel-update-public-key " + hex64.substr(1) + "g", false, false},
      {"nimbrel-update-public-key  " + hex64, false, false},
      {"nimbrel-update-public-key " + hex64 + " extra", false, false},
      {hex64, false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Bytes appear in the manifest in the byte-wise order of their paths, and "a" is a prefix of
    // both other paths. So the folder comes first even though it was added last, giving the order
    // "a" < "a.b" < "a/b".
    UpdateSigningKey privateKey;
    UpdatePublicKey publicKey;
    std::string err;
    EXPECT_EQ(UpdateSigningKey::fromText(c.text, privateKey, err), c.privateOk);
    EXPECT_EQ(UpdatePublicKey::fromText(c.text, publicKey, err), c.publicOk);
    // Checked only on a public refusal. err is shared and the public parse runs second, so after a
    // public success err may still hold the private parser's message.
    if (!c.publicOk) {
      EXPECT_NE(err, "");
    }
  }
}

// Every field is a 4-byte big-endian length followed by its bytes: the purpose text (0x11 = 17
// characters), the version, then kind, path and digest for each item. A folder has an empty
// digest. A file's 64 hex digits become 32 raw bytes, e.g. 64 'b' give 32 bytes 0xbb.
TEST(UpdateManifest, SignedBytesHaveTheDocumentedLayout) {
  UpdateManifest m("4.1");
  std::string err;
  // Added out of order: the bytes follow the byte-wise order of the paths,
  // where "." (0x2e) comes before "/" (0x2f).
  ASSERT_TRUE(m.addFile("a/b", std::string(64, 'b'), err)) << err;
  ASSERT_TRUE(m.addFile("a.b", std::string(64, '1'), err)) << err;
  ASSERT_TRUE(m.addFolder("a", err)) << err;
  const std::string expected =
      "\0\0\0\x11" "nimbrel-update-v1"
      "\0\0\0\x03" "4.1"
      "\0\0\0\x06" "folder" "\0\0\0\x01" "a" "\0\0\0\0"
      "\0\0\0\x04" "file" "\0\0\0\x03" "a.b" "\0\0\0\x20"s +
      std::string(32, '\x11') +
      "\0\0\0\x04" "file" "\0\0\0\x03" "a/b" "\0\0\0\x20"s + std::string(32, '\xbb');
  // Both sides are turned into hex so that embedded NULs print in a failure message.
  EXPECT_EQ(toHex(m.signedBytes()), toHex(expected));

  UpdateManifest back;
  // Parsing the bytes back must reproduce them exactly, with the version and all 3 items,
  // including the folder.
  ASSERT_TRUE(UpdateManifest::parse(m.signedBytes(), back, err)) << err;
  EXPECT_EQ(back.signedBytes(), m.signedBytes());
  EXPECT_EQ(back.version(), "4.1");
  EXPECT_EQ(back.size(), 3u);
}

// Every manifest's bytes go into a set, and a failed insert means two different manifests encoded
// alike. The length prefixes keep "1"+"ab" apart from "1a"+"b", and the kind field keeps file "a"
// apart from folder "a".
TEST(UpdateManifest, DifferentManifestsNeverGiveTheSameBytes) {
  const std::string h1(64, '1'), h2(64, '2');
  struct Item {
    std::string path;
    std::string hash;  // empty: a folder
  };
  // Pairs that plain concatenation would confuse: text moving between the
  // version and a path, between names, between a file and a folder.
  const std::vector<std::pair<std::string, std::vector<Item>>> manifests = {
      {"1", {{"ab", h1}}},
      {"1a", {{"b", h1}}},
      {"1", {{"a", h1}, {"b", h1}}},
      {"1", {{"a", h1}}},
      {"1", {{"a", ""}}},
      {"1", {{"a", h2}}},
      {"1", {{"a", ""}, {"a/b", h1}}},
      {"1", {{"a/b", h1}}},
      {"1", {}},
      {"", {}},
      {"1.", {}},
  };
  std::set<std::string> seen;
  for (const auto& [version, items] : manifests) {
    UpdateManifest m(version);
    std::string err;
    for (const Item& item : items) {
      // An empty hash marks a folder.
      ASSERT_TRUE(item.hash.empty() ? m.addFolder(item.path, err) : m.addFile(item.path, item.hash, err))
          << err;
    }
    EXPECT_TRUE(seen.insert(m.signedBytes()).second) << "version " << version;
  }
}

TEST(UpdateManifest, BadItemsAndNonCanonicalBytesAreRefused) {
  const std::string hash(64, 'c');
  UpdateManifest m("1");
  std::string err;
  // The s suffix keeps the embedded NUL in "a\0b"; a plain literal would end at it and give "a".
  for (const std::string& path : {""s, "/a"s, "a/"s, "a//b"s, "."s, "a/.."s, "../x"s, "a\0b"s}) {
    EXPECT_FALSE(m.addFile(path, hash, err)) << path;
  }
  // Also refused: a hash of 62 digits, a non-hex hash, and a second item at a path already taken,
  // even when it is of another kind.
  EXPECT_FALSE(m.addFile("a", hash.substr(2), err));
  EXPECT_FALSE(m.addFile("a", std::string(64, 'x'), err));
  ASSERT_TRUE(m.addFile("a", hash, err)) << err;
  EXPECT_FALSE(m.addFolder("a", err));  // the same path twice
  ASSERT_TRUE(m.addFile("b", hash, err)) << err;
  const std::string good = m.signedBytes();

  const std::string fileA = "\0\0\0\x04" "file" "\0\0\0\x01" "a" "\0\0\0\x20"s + std::string(32, '\xcc');
  const std::string fileB = "\0\0\0\x04" "file" "\0\0\0\x01" "b" "\0\0\0\x20"s + std::string(32, '\xcc');
  const std::string head = "\0\0\0\x11" "nimbrel-update-v1" "\0\0\0\x01" "1"s;
  // Proves the hand-built pieces equal the builder's output, so each bad text below differs from
  // valid bytes only by its named change.
  ASSERT_EQ(head + fileA + fileB, good);
  // These are a reordering, a duplicate, a missing last byte, one extra byte, another purpose
  // text, an unknown kind, a folder carrying a digest, and a length prefix of 0xff000000 with
  // almost nothing after it.
  const std::pair<const char*, std::string> bad[] = {
      {"out of order", head + fileB + fileA},
      {"twice", head + fileA + fileA},
      {"cut short", good.substr(0, good.size() - 1)},
      {"bytes after the end", good + "\0"s},
      {"another purpose", "\0\0\0\x11" "nimbrel-update-v2" "\0\0\0\x01" "1"s + fileA},
      {"unknown kind", head + "\0\0\0\x04" "link" "\0\0\0\x01" "a" "\0\0\0\0"s},
      {"folder with a digest", head + "\0\0\0\x06" "folder" "\0\0\0\x01" "a" "\0\0\0\x01" "x"s},
      {"length past the end", head + "\0\0\0\x04" "file" "\xff\0\0\0"s},
  };
  for (const auto& [name, text] : bad) {
    UpdateManifest out;
    EXPECT_FALSE(UpdateManifest::parse(text, out, err)) << name;
  }
}

TEST(UpdateManifest, TheFirstDifferenceNamesTheItemOrTheVersionText) {
  const std::string h1(64, '1'), h2(64, '2');
  // Uses EXPECT rather than ASSERT because ASSERT can only be used in functions returning void,
  // and this lambda returns the manifest.
  auto make = [](const std::string& version, const std::vector<std::pair<std::string, std::string>>& items) {
    UpdateManifest m(version);
    std::string err;
    for (const auto& [path, hash] : items) {
      EXPECT_TRUE(hash.empty() ? m.addFolder(path, err) : m.addFile(path, hash, err)) << err;
    }
    return m;
  };
  const UpdateManifest signedOne = make("4.2", {{"engine", h1}, {"lib", ""}, {"lib/x.so", h1}});
  struct Case {
    UpdateManifest arrived;
    std::string sentence;
  };
  // Identical manifests give an empty sentence. Each other case changes exactly one thing: the
  // version, a file's digest, an extra item, a missing item, or a folder turned into a file.
  const Case cases[] = {
      {make("4.2", {{"engine", h1}, {"lib", ""}, {"lib/x.so", h1}}), ""},
      {make("4.3", {{"engine", h1}, {"lib", ""}, {"lib/x.so", h1}}),
       "the version text \"4.3\" is not the signed \"4.2\""},
      {make("4.2", {{"engine", h2}, {"lib", ""}, {"lib/x.so", h1}}),
       "the content of \"engine\" is not the signed content"},
      {make("4.2", {{"engine", h1}, {"lib", ""}, {"lib/x.so", h1}, {"lib/y.so", h1}}),
       "\"lib/y.so\" is not part of the signed update"},
      {make("4.2", {{"engine", h1}, {"lib", ""}}), "the signed file \"lib/x.so\" is missing"},
      {make("4.2", {{"engine", h1}, {"lib", h1}}),
       "\"lib\" was signed as a folder but arrived as a file"},
  };
  for (const Case& c : cases) EXPECT_EQ(signedOne.firstDifference(c.arrived), c.sentence);
}

// The file's text is the label, 128 hex digits of the 64-byte signature and a newline, followed by
// the signed bytes verbatim. The NUL and newlines in signedBytes show that everything after the
// first newline is kept as-is.
TEST(UpdateSignatureFile, RoundTripsAndRefusesOtherTexts) {
  UpdateSignatureFile file;
  file.signature = std::string(64, '\x5a');
  file.signedBytes = "\0\nbinary\n"s;
  const std::string text = file.text();
  std::string hex;
  // 64 bytes of 0x5a give "5a" repeated 64 times.
  for (int i = 0; i < 64; ++i) hex += "5a";
  EXPECT_EQ(text, "nimbrel-update-signature " + hex + "\n" + file.signedBytes);
  UpdateSignatureFile back;
  std::string err;
  ASSERT_TRUE(UpdateSignatureFile::parse(text, back, err)) << err;
  EXPECT_EQ(back.signature, file.signature);
  EXPECT_EQ(back.signedBytes, file.signedBytes);

  // Refused: 126 digits, 128 digits with no newline, the public-key label, unlabelled text and
  // empty text.
  for (const std::string& bad :
       {std::string("nimbrel-update-signature ") + std::string(126, '0') + "\nx",
        std::string("nimbrel-update-signature ") + std::string(128, '0'),
        std::string("nimbrel-update-public-key ") + std::string(128, '0') + "\n",
        std::string("garbage"), std::string()}) {
    EXPECT_FALSE(UpdateSignatureFile::parse(bad, back, err)) << bad;
  }
}

}  // namespace
}  // namespace vxa
