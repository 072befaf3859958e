// The capture file's blocks, its limits and a disk that stops taking it. That tshark reads
// what it writes is checked against the real tshark in the live tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "module/listen/CaptureFile.h"
#include "tests/listen/ListenFrames.h"
#include "tests/support/TempDir.h"

namespace tq70::listen::test {
namespace {

using tq70::test::Slurp;
using tq70::test::TempDir;

// Reads four bytes starting at `at` as a little-endian 32-bit word, so the bytes 0A 0D 0D 0A give
// 0x0A0D0D0A. The top byte is widened to uint32 before its shift by 24, because a promoted int
// would overflow once that byte reaches 0x80.
std::uint32_t Le32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A read of eight registers from station 1 at 0x28. It is eight bytes once WithCrc has added its
// check, and the block offsets below count on that length.
const Bytes kCaptured = WithCrc({1, 0x03, 0x00, 0x28, 0x00, 0x08});

TEST(CaptureFile, EachFrameIsOnePacketBlockBehindTheMbrtuTagWithItsMarks) {
  const Bytes header = CaptureFile::Header("tq70ctl 1.0");
  EXPECT_EQ(Le32At(header, 0), 0x0A0D0D0Au);
  EXPECT_EQ(Le32At(header, 8), 0x1A2B3C4Du);
  // The section header's own length, stored at offset 4, is where the interface description block
  // starts. The header ends with that block, so the two lengths add up to its whole size.
  const std::size_t idb = Le32At(header, 4);
  EXPECT_EQ(Le32At(header, idb), 1u);
  EXPECT_EQ(header[idb + 8] | header[idb + 9] << 8, 252);  // exported PDU
  EXPECT_EQ(header.size(), idb + Le32At(header, idb + 4));

  const std::int64_t at = 1'700'000'000'123'456;
  // The stamp is split into a high word at 12 and a low word at 16, and at about 1.7e15 it needs
  // both. The captured length at 20 is the 13-byte tag plus the 8-byte frame, 21 in all. The tag
  // begins the data at 28, so the frame starts at 41.
  const Bytes good = CaptureFile::PacketBlock(kCaptured, at, CaptureDirection::Sent, FrameCheck::Good);
  EXPECT_EQ(Le32At(good, 0), 6u);
  EXPECT_EQ(Le32At(good, 4), good.size());
  EXPECT_EQ((static_cast<std::uint64_t>(Le32At(good, 12)) << 32) | Le32At(good, 16), static_cast<std::uint64_t>(at));
  const Bytes tag{0, 12, 0, 5, 'm', 'b', 'r', 't', 'u', 0, 0, 0, 0};
  EXPECT_EQ(Le32At(good, 20), tag.size() + kCaptured.size());
  EXPECT_EQ(Bytes(good.begin() + 28, good.begin() + 28 + 13), tag);
  EXPECT_EQ(Bytes(good.begin() + 41, good.begin() + 41 + 8), kCaptured);
  // Options after the padded packet: flags (outbound), then the end.
  const std::size_t options = 28 + 24;
  // The 21 data bytes are padded to 24, so the options start at 28 + 24 = 52. Their first word
  // holds option code 2 with length 4, and the value after it is 2 for a sent frame.
  EXPECT_EQ(Le32At(good, options), 0x00040002u);
  EXPECT_EQ(Le32At(good, options + 4), 2u);

  // An unknown direction leaves the low flag bits at zero, so only the error bit remains. The
  // block also carries the words CRC failed somewhere in its bytes.
  const Bytes bad = CaptureFile::PacketBlock(Spoiled(kCaptured, 3), at, CaptureDirection::Unknown, FrameCheck::CrcFailed);
  EXPECT_EQ(Le32At(bad, options + 4), 1u << 24);  // the CRC-error flag
  const std::string text(bad.begin(), bad.end());
  EXPECT_NE(text.find("CRC failed"), std::string::npos);
}

TEST(CaptureFile, EndsAtItsLimitsWithTheFileWholeAndSaysWhy) {
  TempDir dir;
  std::string why;
  {
    CaptureFile capture;
    // The first limit caps the file at 300 bytes. Write returns false rather than pass it, so the
    // file never exceeds 300 bytes and matches Bytes(). The end text then reports the count of
    // frames that did go in.
    ASSERT_TRUE(capture.Open(dir / "size.pcapng", {300, 0}, "test", false, why)) << why;
    int written = 0;
    while (capture.Write(kCaptured, 1'000'000 + written, CaptureDirection::Unknown, FrameCheck::Good)) ++written;
    EXPECT_EQ(capture.End(), CaptureEnd::SizeLimit);
    EXPECT_GT(written, 0);
    EXPECT_LE(std::filesystem::file_size(dir / "size.pcapng"), 300u);
    EXPECT_EQ(std::filesystem::file_size(dir / "size.pcapng"), capture.Bytes());
    EXPECT_EQ(CaptureEndText(capture, Language::English).rfind("size limit reached, capture ended (" + std::to_string(written) + " frames", 0), 0u);
  }
  CaptureFile timed;
  ASSERT_TRUE(timed.Open(dir / "time.pcapng", {0, 2}, "test", false, why)) << why;
  // The time limit runs from the first frame's stamp, so 10 s plus 2 s is 12'000'000 µs. A frame
  // stamped exactly there is refused and not counted, while one stamped a microsecond earlier is
  // kept.
  EXPECT_TRUE(timed.Write(kCaptured, 10'000'000, CaptureDirection::Unknown, FrameCheck::Good));
  EXPECT_TRUE(timed.Write(kCaptured, 11'999'999, CaptureDirection::Unknown, FrameCheck::Good));
  EXPECT_FALSE(timed.Write(kCaptured, 12'000'000, CaptureDirection::Unknown, FrameCheck::Good));
  EXPECT_EQ(timed.End(), CaptureEnd::TimeLimit);
  EXPECT_EQ(timed.Frames(), 2u);
  // An existing file is kept unless it may be replaced.
  CaptureFile again;
  // With replacing not allowed, opening the existing file fails with a reason and leaves the bytes
  // that timed wrote.
  EXPECT_FALSE(again.Open(dir / "time.pcapng", {}, "test", false, why));
  EXPECT_EQ(why, "the file exists");
  EXPECT_EQ(Slurp(dir / "time.pcapng").size(), timed.Bytes());
}

// The disk takes half a block, then nothing: the file is cut back to its last whole block.
TEST(CaptureFile, AWriteTheDiskRefusesEndsTheCaptureOnItsLastWholeFrame) {
  // Static so the capture-less lambdas can reach it. It holds the number of bytes the fake disk
  // still takes.
  static int left = 0;
  CaptureFile::Calls calls{[](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
                             if (left <= 0) {
                               errno = ENOSPC;
                               return -1;
                             }
                             // Each call writes at most what is left, which gives a short write.
                             // Once nothing is left, the call fails with ENOSPC.
                             const std::size_t n = std::min(size, static_cast<std::size_t>(left));
                             left -= static_cast<int>(n);
                             return ::write(fd, data, n);
                           },
                           [](int) { return 0; }};
  TempDir dir;
  CaptureFile capture(calls);
  std::string why;
  left = 1 << 20;
  ASSERT_TRUE(capture.Open(dir / "full.pcapng", {}, "test", false, why)) << why;
  ASSERT_TRUE(capture.Write(kCaptured, 1, CaptureDirection::Unknown, FrameCheck::Good));
  const std::uint64_t whole = capture.Bytes();
  // Ten bytes let part of the second block reach the file before the disk refuses. The size check
  // at the end shows that this part was cut away.
  left = 10;
  EXPECT_FALSE(capture.Write(kCaptured, 2, CaptureDirection::Unknown, FrameCheck::Good));
  EXPECT_EQ(capture.End(), CaptureEnd::WriteFailed);
  EXPECT_EQ(capture.Errno(), ENOSPC);
  EXPECT_EQ(std::filesystem::file_size(dir / "full.pcapng"), whole);
}

}  // namespace
}  // namespace tq70::listen::test
