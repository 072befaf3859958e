// Profile files: only regular files are read (a FIFO would block the reader), and a file
// is replaced through a temporary file of its own, never one of the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "module/TextFile.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TextFile, WhatIsNoRegularFileIsRefusedNotWaitedFor) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string path;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {dir / "fifo", "not a regular file", "不是普通文件"},
      {"/dev/null", "not a regular file", "不是普通文件"},
      {dir / "folder", "it is a folder", "是一个文件夹"},
      {dir / "missing", "no such file or folder", "文件或文件夹不存在"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(module::ReadSmallFile(c.path, 100, why)) << c.path;
    EXPECT_EQ(why, c.english) << c.path;
    EXPECT_FALSE(module::ReadSmallFile(c.path, 100, why, module::Language::Chinese)) << c.path;
    EXPECT_EQ(why, c.chinese) << c.path;
  }
}

TEST(TextFile, AReplacementNeverTouchesAFileItDidNotMake) {
  TempDir dir;
  const std::string target = dir / "x.json";
  std::ofstream(dir / "x.json.part") << "the user's own notes";
  std::ofstream(target) << "old";

  std::string why;
  ASSERT_TRUE(module::ReplaceFile(target, "new", why)) << why;
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(Slurp(dir / "x.json.part"), "the user's own notes");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"x.json", "x.json.part"}));

  // Begun and never committed: its temporary file goes, the target stays.
  {
    module::FileReplacement unfinished(target);
    ASSERT_TRUE(unfinished.Begin(why)) << why;
    EXPECT_EQ(Names(dir).size(), 3U);
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"x.json", "x.json.part"}));
  EXPECT_EQ(Slurp(target), "new");

  // Where no file can be: refused before anything is written, and the words say why.
  module::FileReplacement nowhere(dir / "x.json/y.json");
  EXPECT_FALSE(nowhere.Begin(why));
  EXPECT_EQ(why, "a part of the path is not a folder");
  module::FileReplacement device("/dev/null");
  EXPECT_FALSE(device.Begin(why));
  EXPECT_EQ(why, "not a regular file");
}

}  // namespace
}  // namespace tq70::test
