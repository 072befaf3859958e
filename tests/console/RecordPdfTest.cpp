// The record's pages as a reader sees them (pdftotext, pdfinfo, pdffonts): long texts
// wrapped onto a second page or cut with a mark while the channel table stays whole, the
// page numbers, the archival level, the fonts embedded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "module/CommissioningRecord.h"
#include "protocol/Codings.h"
#include "record/RecordPdf.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

using sim::test::RunCommand;

module::CommissioningRecord Record() {
  module::CommissioningRecord r;
  r.info.id = 1167;
  r.info.moduleTemp = 317;
  r.config.station = 4;
  r.date = "2026-12-14T19:28:37+08:00";
  r.tool = "tq70-console V1.0";
  r.details.operatorName = "张工";
  for (std::size_t i = 0; i < module::kChannels; ++i) r.temps[i] = static_cast<std::int16_t>(250 + i);
  return r;
}

// The text of the pages, runs of blanks made one.
std::string PageText(const std::string& pdf) {
  const auto text = RunCommand({"pdftotext", "-layout", pdf, "-"});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  std::string page = text.output;
  page.erase(std::unique(page.begin(), page.end(), [](char a, char b) { return a == ' ' && b == ' '; }), page.end());
  return page;
}

std::string Write(const TempDir& dir, const module::CommissioningRecord& r, const std::string& name) {
  std::string why;
  EXPECT_TRUE(record::WriteRecordFiles(r, module::Language::Chinese, dir / name, why)) << why;
  return dir / name;
}

TEST(RecordPdf, LongTextsGoOntoASecondPageOrAreCutWithAMarkAndTheTableStaysWhole) {
  TempDir dir;
  module::CommissioningRecord r = Record();
  std::string note, wide;
  for (int i = 0; i < 400; ++i) note += "冰浴 ";  // words: wrapped
  for (int i = 0; i < 1000; ++i) wide += "测";  // one word longer than any line
  r.details.note = note;
  r.details.operatorName = wide;
  r.details.reference.name = wide + std::string(3000, 'N');
  r.details.reference.serial = wide;
  const std::string page = PageText(Write(dir, r, "long.pdf"));
  if (const char* keep = std::getenv("KEEP_PDF")) std::filesystem::copy_file(dir / "long.pdf", keep, std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(page.find("第 1 页 共 2 页"), std::string::npos) << page;
  EXPECT_NE(page.find("第 2 页 共 2 页"), std::string::npos) << page;
  EXPECT_EQ(std::count(page.begin(), page.end(), '\f'), 2) << "two pages";
  const std::string cut = "[已截断: 全文见 JSON 记录]";
  EXPECT_NE(page.find(cut), std::string::npos) << page;
  // The table, whole on one page: its header and the eight rows between the same page breaks.
  const auto header = page.find("校准后判定");
  ASSERT_NE(header, std::string::npos) << page;
  for (int ch = 1; ch <= 8; ++ch) {
    const auto row = page.find("CH" + std::to_string(ch) + " K - 25." + std::to_string(ch - 1));
    ASSERT_NE(row, std::string::npos) << ch << "\n" << page;
    EXPECT_EQ(std::count(page.begin() + static_cast<long>(header), page.begin() + static_cast<long>(row), '\f'), 0);
  }
  for (const char* e : {"记录编号 ID01167-20261214-192837-01", "审核人员签字", "调试人员签字", "2026年12月14日 19:28:37 (UTC+08:00)",
                        "模块 (校准后) 未校准"})
    EXPECT_NE(page.find(e), std::string::npos) << e << "\n" << page;
  // The JSON holds the texts whole.
  EXPECT_NE(Slurp(dir / "long.json").find(wide + std::string(3000, 'N')), std::string::npos);
}

TEST(RecordPdf, ThePagesAreArchivalWithTheirFontsEmbedded) {
  TempDir dir;
  const std::string pdf = Write(dir, Record(), "r.pdf");
  const std::string page = PageText(pdf);
  EXPECT_NE(page.find("第 1 页 共 1 页"), std::string::npos) << page;
  const auto info = RunCommand({"pdfinfo", pdf});
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("PDF subtype:    PDF/A-1b"), std::string::npos) << info.output;
  const auto meta = RunCommand({"pdfinfo", "-meta", pdf});
  EXPECT_NE(meta.output.find("pdfaid:part=\"1\" pdfaid:conformance=\"B\""), std::string::npos) << meta.output;
  const auto fonts = RunCommand({"pdffonts", pdf});
  ASSERT_EQ(fonts.exitCode, 0) << fonts.output;
  std::istringstream lines(fonts.output);
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++listed;
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_GT(listed, 0) << fonts.output;
}

}  // namespace
}  // namespace tq70::test
