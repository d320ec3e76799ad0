/*
 * Checks that startProgram launches a built helper with an empty argument list and no inherited
 * descriptors, and that a program that cannot start makes it return false with an error naming
 * that program.
 */
#include "update/program_starter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/unique_fd.h"
#include "update_test_support.h"

namespace vxa {
namespace {

using testing::ScratchDir;
using testing::waitForFile;

TEST(ProgramStarter, StartsTheProgramWithoutArgumentsOrInheritedDescriptors) {
  ScratchDir dir;
  const std::string stamp = dir / "stamp";
  setenv("VXA_STAMP_FILE", stamp.c_str(), 1);
  // A descriptor without close-on-exec, as a lock file or socket might be.
  UniqueFd leaked(::open((dir / "leak").c_str(), O_CREAT | O_RDWR, 0600));
  ASSERT_TRUE(leaked);

  std::string err;
  ASSERT_TRUE(startProgram(std::string(VXA_BIN_DIR) + "/update_stamp_old", err)) << err;
  // The helper's stamp ends in "fds:" with nothing after it, meaning the leaked descriptor opened
  // above did not reach the child.
  EXPECT_EQ(waitForFile(stamp), "2.0.0.1\n2.0.0.1\nfds:\n");
  unsetenv("VXA_STAMP_FILE");
}

TEST(ProgramStarter, AProgramThatCannotStartIsReported) {
  ScratchDir dir;
  testing::writeFile(dir / "not-executable", "#!/bin/sh\n", 0644);
  // These are three ways a start can fail: no file, a file without execute permission, and a
  // folder.
  for (const std::string& program : {dir / "missing", dir / "not-executable", dir.path()}) {
    std::string err;
    EXPECT_FALSE(startProgram(program, err)) << program;
    EXPECT_NE(err.find(program), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vxa
