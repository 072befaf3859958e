// The disk spool: records kept in order until acknowledged, across a reopen as after a
// killed service, a torn last line cut off, the bound kept by dropping the oldest.
#include <gtest/gtest.h>

#include <fstream>

#include "gateway/Spool.h"
#include "tests/support/TempDir.h"

namespace tq70::gateway {
namespace {

std::vector<std::string> Records(int from, int count) {
  std::vector<std::string> records;
  // Each record is one short JSON line, {"n":i}, so a test can tell by its number which one came
  // back.
  for (int i = from; i < from + count; ++i) records.push_back("{\"n\":" + std::to_string(i) + "}");
  return records;
}

std::vector<std::string> Texts(const std::vector<Spool::Record>& records) {
  std::vector<std::string> texts;
  for (const auto& r : records) texts.push_back(r.text);
  return texts;
}

void Append(Spool& spool, const std::vector<std::string>& records, Spool::Dropped* dropped = nullptr) {
  Spool::Dropped d;
  std::string why;
  ASSERT_TRUE(spool.Append(records, d, why)) << why;
  if (dropped != nullptr) *dropped = d;
}

TEST(SpoolTest, KeepsRecordsInOrderUntilTakenAndAcrossAReopen) {
  test::TempDir dir;
  const std::string folder = dir / "spool";
  {
    Spool spool(folder, 1 << 20);
    std::string why;
    ASSERT_TRUE(spool.Open(why)) << why;
    Append(spool, Records(0, 3));
    Append(spool, Records(3, 2));
    // Read takes an absolute index and a count; the second read starts at index 3 and returns one
    // record.
    EXPECT_EQ(Texts(spool.Read(0, 10)), Records(0, 5));
    EXPECT_EQ(Texts(spool.Read(3, 1)), Records(3, 1));
    spool.Acknowledge(2);
    EXPECT_EQ(spool.First(), 2u);
    // Five records minus the two taken leaves three.
    EXPECT_EQ(spool.Waiting(), 3u);
    ASSERT_TRUE(spool.SavePosition(why));
    spool.Acknowledge(4);  // not saved: as if killed now
    Spool second(folder, 1 << 20);
    // The first spool still holds the folder, so a second one on the same folder is refused.
    EXPECT_FALSE(second.Open(why));  // one gateway per folder
    EXPECT_NE(why.find("another tq70ctl publish"), std::string::npos);
  }
  Spool spool(folder, 1 << 20);
  std::string why;
  ASSERT_TRUE(spool.Open(why)) << why;
  // What was taken but not yet saved goes out again; nothing is missing.
  EXPECT_EQ(Texts(spool.Read(0, 10)), Records(2, 3));
  Append(spool, Records(5, 1));
  EXPECT_EQ(Texts(spool.Read(spool.First(), 10)), Records(2, 4));
  // Indices keep counting across the reopen, so the appended record is index 5 and End is 6.
  EXPECT_EQ(spool.End(), 6u);
}

TEST(SpoolTest, ALineCutOffByACrashIsRemoved) {
  test::TempDir dir;
  const std::string folder = dir / "spool";
  {
    Spool spool(folder, 1 << 20);
    std::string why;
    ASSERT_TRUE(spool.Open(why));
    Append(spool, Records(0, 2));
  }
  // Appends half a record with no line end to the segment holding records 0 and 1, as a crash
  // during a write would leave it.
  std::ofstream(folder + "/00000000000000000000.spool", std::ios::app) << "{\"n\":2";
  Spool spool(folder, 1 << 20);
  std::string why;
  ASSERT_TRUE(spool.Open(why)) << why;
  Append(spool, Records(2, 1));
  // The torn line is cut off on open, so the new record 2 follows record 1 cleanly.
  EXPECT_EQ(Texts(spool.Read(0, 10)), Records(0, 3));
}

TEST(SpoolTest, TheBoundDropsTheOldestAndSaysWhich) {
  test::TempDir dir;
  Spool spool(dir / "spool", 400);  // segments of 50 bytes: about six records each
  std::string why;
  ASSERT_TRUE(spool.Open(why));
  std::uint64_t dropped = 0;
  std::string first;
  for (int i = 0; i < 100; ++i) {
    Spool::Dropped d;
    Append(spool, Records(i, 1), &d);
    if (d.count > 0 && first.empty()) first = d.first;
    dropped += d.count;
  }
  EXPECT_LE(spool.Bytes(), 400u);
  EXPECT_EQ(first, "{\"n\":0}");
  // Every one of the 100 records is either still waiting or was reported as dropped.
  EXPECT_EQ(dropped + spool.Waiting(), 100u);
  const auto kept = Texts(spool.Read(0, 200));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, Records(100 - static_cast<int>(kept.size()), static_cast<int>(kept.size())));  // the newest, in order
}

TEST(SpoolTest, SentSegmentsAreDeleted) {
  test::TempDir dir;
  Spool spool(dir / "spool", 800);
  std::string why;
  ASSERT_TRUE(spool.Open(why));
  for (int i = 0; i < 40; ++i) Append(spool, Records(i, 1));
  const std::uint64_t before = spool.Bytes();
  // Acknowledging up to End takes every record, so segments that were fully sent are deleted and
  // Bytes falls.
  spool.Acknowledge(spool.End());
  EXPECT_EQ(spool.Waiting(), 0u);
  EXPECT_LT(spool.Bytes(), before);
  EXPECT_TRUE(spool.Read(0, 10).empty());
  Append(spool, Records(40, 1));
  // The new record is the only one left, and a read from 0 returns it.
  EXPECT_EQ(Texts(spool.Read(0, 10)), Records(40, 1));
}

}  // namespace
}  // namespace tq70::gateway
