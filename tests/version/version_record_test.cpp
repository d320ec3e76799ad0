/*
 * Checks VersionRecord::parse on images from buildRecord: fixed info, translation list and texts
 * in both byte orders, refusal of malformed images, and texts cut off at the declared length. Each
 * malformed case is parsed after a good one, so a refusal must also clear what the good parse
 * filled.
 */
#include "version/version_record.h"

#include <gtest/gtest.h>

#include "version_image_builder.h"

namespace vxa {
namespace {

using testing::buildRecord;
using testing::patchInt;
using testing::RecordLayout;

// Two translations but texts only under 040904B0, one of them empty, so an empty text can be told
// from a missing one.
RecordLayout twoTexts() {
  RecordLayout shape;
  shape.parts[3] = 4;
  shape.parts[2] = 1;
  shape.parts[0] = 12;
  shape.translations = {0x04B00409, 0x04E40407};
  shape.texts = {{"\\StringFileInfo\\040904B0\\FileVersion", "4.1.0.12"},
                {"\\StringFileInfo\\040904B0\\Comments", ""}};
  return shape;
}

TEST(VersionRecord, ParsesFixedInfoTranslationsAndTexts) {
  for (bool bigEndian : {false, true}) {
    VersionRecord record;
    ASSERT_TRUE(record.parse(buildRecord(twoTexts(), bigEndian), bigEndian));
    // Parts 4, 1, 0, 12 give 4<<16 | 1 = 0x00040001 and 0<<16 | 12 = 12.
    EXPECT_EQ(record.fixedInfo().fileVersionMs, 0x00040001u);
    EXPECT_EQ(record.fixedInfo().fileVersionLs, 12u);
    EXPECT_EQ(record.translations(), (std::vector<uint32_t>{0x04B00409, 0x04E40407}));
    EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\FileVersion"), "4.1.0.12");
    EXPECT_EQ(record.queryText("\\StringFileInfo\\040904b0\\fileversion"), "4.1.0.12");
    EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\Comments"), "");
    // The second table has no texts, so the lookup gives nullopt rather than an empty string.
    EXPECT_EQ(record.queryText("\\StringFileInfo\\040704E4\\FileVersion"), std::nullopt);
  }
}

TEST(VersionRecord, MalformedImagesAreRefusedAndLeaveNothing) {
  const std::string good = buildRecord(twoTexts());
  struct Case {
    const char* name;
    std::string image;
  };
  // The fixed part is 68 bytes (8 magic, 4 length, 52 of fixed info, 4 translation count), so 67
  // bytes is one short.
  std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than the fixed part", good.substr(0, 67)},
      {"magic", "VXAVER2" + good.substr(7)},
  };
  std::string longer = good;
  patchInt(longer, 8, good.size() + 1, 4, false);
  cases.push_back({"length beyond the image", longer});
  std::string shorter = good;
  patchInt(shorter, 8, 60, 4, false);
  cases.push_back({"length inside the fixed part", shorter});
  std::string counted = good;
  // One entry more than the bytes after the fixed part can hold.
  patchInt(counted, 64, (good.size() - 68) / 4 + 1, 4, false);
  cases.push_back({"translation count beyond the length", counted});
  // The appended zero bytes push the image past kMaxVersionRecordSize while the length field stays
  // unchanged.
  cases.push_back({"larger than any record", good + std::string(kMaxVersionRecordSize, '\0')});

  for (const auto& c : cases) {
    VersionRecord record;
    ASSERT_TRUE(record.parse(good, false));
    EXPECT_FALSE(record.parse(c.image, false)) << c.name;
    EXPECT_TRUE(record.translations().empty()) << c.name;
    EXPECT_EQ(record.fixedInfo().fileVersionMs, 0u) << c.name;
    EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\FileVersion"), std::nullopt) << c.name;
  }
}

TEST(VersionRecord, TextsStopAtTheRecordLengthAndAtAnUnterminatedPair) {
  RecordLayout shape = twoTexts();
  // Cut the image inside the second key: the first pair stays, the cut one goes.
  std::string image = buildRecord(shape);
  size_t cut = image.find("Comments");
  ASSERT_NE(cut, std::string::npos);
  // A length of cut + 3 ends the record three bytes into "Comments", leaving that key without a
  // terminator.
  patchInt(image, 8, cut + 3, 4, false);
  VersionRecord record;
  ASSERT_TRUE(record.parse(image, false));
  EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\FileVersion"), "4.1.0.12");
  EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\Comments"), std::nullopt);

  // A value whose terminator lies past the length is dropped too.
  image = buildRecord(shape);
  size_t value = image.find("4.1.0.12");
  // Ends the record three bytes into the value, so its terminator lies outside.
  patchInt(image, 8, value + 3, 4, false);
  ASSERT_TRUE(record.parse(image, false));
  EXPECT_EQ(record.queryText("\\StringFileInfo\\040904B0\\FileVersion"), std::nullopt);
}

}  // namespace
}  // namespace vxa
