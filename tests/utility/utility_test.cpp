/*
 * Checks helpers for coloured output, stage errors, folders, file sizes, index lists and the
 * program's own folder by comparing exact results. Where printed text matters, a test starts
 * gtest's stdout capture, makes the calls, then reads the text, which also ends that capture, so
 * the two must stay paired. Tests that touch the disk use fixed names in the system temp
 * directory; the folder tests therefore clear leftovers before they start.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/console_colors.h"
#include "utility/file_system_utils.h"
#include "utility/index_utils.h"
#include "utility/stage_error.h"

namespace fs = std::filesystem;

TEST(ConsoleColors, WriteTheirEscapeSequences) {
  std::ostringstream os;
  // Each colour code starts with 0, which clears earlier attributes, so colours can follow one
  // another without a reset between them.
  os << red << "a" << green << "b" << yellow << "c" << blue << "d" << reset;
  EXPECT_EQ(os.str(), "\033[0;1;31ma\033[0;1;32mb\033[0;1;33mc\033[0;1;34md\033[0m");
  EXPECT_EQ(error_in_line(379, "PipeLine::combine_patches_iter"),
            "\033[0;1;31merror in 379 PipeLine::combine_patches_iter\033[0m\n");
}

TEST(StageError, FailStagePrintsThenThrowsTheSameText) {
  testing::internal::CaptureStdout();
  try {
    fail_stage("Connect line 12 error label num.\n");
    FAIL() << "fail_stage returned";
  } catch (const StageError& e) {
    // EXPECT_STREQ compares characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(e.what(), "Connect line 12 error label num.\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connect line 12 error label num.\n");
}

TEST(StageError, ConsoleKeepsItsColoursTheErrorCarriesPlainText) {
  const std::string line = error_in_line(337, "PROCESS::combine_data_new");
  testing::internal::CaptureStdout();
  try {
    fail_stage(line);
    FAIL() << "fail_stage returned";
  } catch (const StageError& e) {
    EXPECT_STREQ(e.what(), "error in 337 PROCESS::combine_data_new\n");
  }
  // Stdout must still hold the codes, so stripping may affect only the exception's copy.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  // Thrown directly, too.
  EXPECT_STREQ(StageError("\033[0;1;31mnothing to trace\033[0m\n").what(), "nothing to trace\n");

  struct Case {
    std::string text, plain;
  };
  // Only an escape character starts a removal, so bare "[text] 1;2m" survives. With "[" after it,
  // everything through the final letter goes; without one, just the escape goes, leaving both
  // spaces in "lone  escape". An unfinished sequence is dropped to the end of the text.
  const std::vector<Case> cases{
      {"", ""},
      {"plain [text] 1;2m", "plain [text] 1;2m"},
      {"\033[0;1;33mwarn\033[0m and \033[0;1;34m7\033[0m", "warn and 7"},
      {"a\033[2Kb", "ab"},              // another control sequence
      {"lone \033 escape", "lone  escape"},
      {"cut short \033[0;1", "cut short "},  // no final byte
      {"end \033", "end "},
  };
  for (const Case& c : cases) EXPECT_EQ(without_colours(c.text), c.plain) << c.text;
}

TEST(CreateDirectory, ExistingNewNestedAndBlocked) {
  const fs::path root = fs::temp_directory_path() / "quillmoss_utility_test";
  fs::remove_all(root);
  fs::create_directories(root);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(create_directory(root.string()));
  EXPECT_TRUE(create_directory((root / "new").string()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_directory(root / "new"));

  const std::string nested = (root / "missing" / "child").string();
  testing::internal::CaptureStdout();
  // Both "missing" and "child" are absent here, so parents must be created too.
  EXPECT_TRUE(create_directory(nested));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_directory(nested));

  // A plain file in the way: the folder cannot exist, so the red line and false.
  { std::ofstream(root / "file") << "x"; }
  const std::string blocked = (root / "file" / "child").string();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(create_directory(blocked));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\033[0;1;31m" + blocked + " create failed. \033[0m\n");
  EXPECT_FALSE(fs::exists(blocked));
  fs::remove_all(root);
}

TEST(CreateDirectoryLevel, OneLevelOnlyUnderAnExistingParent) {
  const fs::path root = fs::temp_directory_path() / "quillmoss_utility_level_test";
  fs::remove_all(root);
  fs::create_directories(root);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(create_directory_level((root / "new").string()));
  // The folder exists by now, so this covers both a repeat call and a trailing slash.
  EXPECT_TRUE(create_directory_level((root / "new").string() + "/"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string orphan = (root / "missing" / "child").string();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(create_directory_level(orphan));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[0;1;31m" + orphan + " create failed. \033[0m\n");
  // The failed call must not leave the parent behind.
  EXPECT_FALSE(fs::exists(root / "missing"));
  fs::remove_all(root);
}

TEST(FileSizeKb, FractionsAndMissingFiles) {
  const fs::path file = fs::temp_directory_path() / "quillmoss_size_test.bin";
  { std::ofstream(file, std::ios::binary) << std::string(1536, 'x'); }
  // The temporary stream has already closed, so all bytes are on disk: 1536 / 1024 = 1.5, with the
  // fraction kept.
  EXPECT_DOUBLE_EQ(file_size_kb(file.string()), 1.5);
  fs::remove(file);
  EXPECT_DOUBLE_EQ(file_size_kb(file.string()), 0.0);
}

TEST(IndexUtils, EraseMakeAndReverse) {
  std::vector<int> values{10, 11, 12, 13, 14};
  // Indices mean positions before any removal: 11 and 13 go. Erasing front to back without
  // adjusting would hit 14 instead of 13.
  erase_by_indices(values, {1, 3});
  EXPECT_EQ(values, (std::vector<int>{10, 12, 14}));

  EXPECT_EQ(make_index_vector(4), (Eigen::VectorXi(4) << 0, 1, 2, 3).finished());
  EXPECT_EQ(make_index_vector(0).size(), 0);

  Eigen::Matrix3Xd points(3, 3);
  // Eigen fills row by row while points are columns, so the first point is (1, 4, 7) and the last
  // (3, 6, 9).
  points << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  Eigen::Matrix3Xd reversed = reverse_points(points);
  EXPECT_EQ(reversed.col(0), points.col(2));
  EXPECT_EQ(reversed.col(2), points.col(0));
  EXPECT_EQ(reverse_points(Eigen::Matrix3Xd(3, 0)).cols(), 0);
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningTest) {
  const fs::path folder = executable_folder();
  // Stops here on an empty path, which would make the next check look in the working directory.
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(folder / "test_utility"));
}
