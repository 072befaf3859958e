/*
 * Writes Modbus RTU traffic as a pcapng capture. Header lays out the section header and the single
 * interface description, PacketBlock wraps one frame in exported-PDU tags inside an enhanced
 * packet block, and both go through Block. Open writes the header, Write checks the time and size
 * limits before appending each block, and Append or Stop records in end_ why the capture ended.
 * OwnTrafficCapture feeds a CaptureFile with the program's own frames, stamped by the clock it was
 * given.
 */
#include "module/listen/CaptureFile.h"

#include <cerrno>
#include <cstring>

#include "core/SystemErrors.h"
#include "module/FileCalls.h"

namespace tq70::listen {
namespace {

// pcapng block types and option codes.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 0x00000001;
constexpr std::uint32_t kEnhancedPacket = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kOptUserApplication = 4;  // in the section header
constexpr std::uint16_t kOptFlags = 2;            // in a packet block
constexpr std::uint16_t kLinkTypeExportedPdu = 252;
// Packet flags: the direction in bits 0-1, link-layer errors from bit 16 (bit 24: CRC).
constexpr std::uint32_t kInbound = 1;
constexpr std::uint32_t kOutbound = 2;
constexpr std::uint32_t kCrcError = 1U << 24;
// The exported-PDU tags, big-endian: the dissector's name, then the end of the tags.
constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::uint16_t kTagEnd = 0;
constexpr char kDissector[] = "mbrtu";
constexpr const char* kBadComment = "CRC failed";
constexpr const char* kNoFrameComment = "not a frame";
constexpr std::int64_t kUsPerMs = 1000;

void Le16(ByteArray& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(ByteArray& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Be16(ByteArray& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Pad(ByteArray& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
// The length field holds the unpadded size; the value is then padded to four bytes. The end option
// has length 0 and no value.
void Option(ByteArray& b, std::uint16_t code, const void* data, std::size_t size) {
  Le16(b, code);
  Le16(b, static_cast<std::uint16_t>(size));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  b.insert(b.end(), bytes, bytes + size);
  Pad(b);
}

// A block: its type, its length before and after the body.
ByteArray Block(std::uint32_t type, const ByteArray& body) {
  ByteArray b;
  // 12 counts the type and both length words; each caller pads its body to four bytes, so the
  // total is a multiple of four.
  const auto length = static_cast<std::uint32_t>(12 + body.size());
  Le32(b, type);
  Le32(b, length);
  b.insert(b.end(), body.begin(), body.end());
  Le32(b, length);
  return b;
}

}  // namespace

CaptureFile::Calls CaptureFile::SystemCalls() {
  return Calls{[](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
                 return static_cast<std::ptrdiff_t>(::write(fd, data, static_cast<unsigned>(size)));
               },
               [](int fd) { return ::fdatasync(fd); }};
}

ByteArray CaptureFile::Header(const std::string& application) {
  ByteArray section;
  Le32(section, kByteOrderMagic);
  Le16(section, 1);  // version 1.0
  Le16(section, 0);
  for (int i = 0; i < 8; ++i) section.push_back(0xFF);  // section length not given
  Option(section, kOptUserApplication, application.data(), application.size());
  Option(section, kOptEnd, nullptr, 0);
  ByteArray description;
  // Link type 252 means each packet starts with exported-PDU tags, not a link-layer header.
  Le16(description, kLinkTypeExportedPdu);
  Le16(description, 0);
  Le32(description, 0);  // no snapshot length
  Option(description, kOptEnd, nullptr, 0);
  ByteArray header = Block(kSectionHeader, section);
  const ByteArray idb = Block(kInterfaceDescription, description);
  header.insert(header.end(), idb.begin(), idb.end());
  return header;
}

ByteArray CaptureFile::PacketBlock(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction,
                                   FrameCheck check) {
  ByteArray packet;
  packet.reserve(16 + frame.size());
  Be16(packet, kTagDissectorName);
  // The tag's length is the dissector name without its terminating NUL: five bytes.
  Be16(packet, static_cast<std::uint16_t>(sizeof kDissector - 1));
  packet.insert(packet.end(), kDissector, kDissector + sizeof kDissector - 1);
  Be16(packet, kTagEnd);
  Be16(packet, 0);
  packet.insert(packet.end(), frame.begin(), frame.end());

  ByteArray body;
  const auto stamp = static_cast<std::uint64_t>(wallUs);
  Le32(body, 0);  // the one interface
  Le32(body, static_cast<std::uint32_t>(stamp >> 32));
  Le32(body, static_cast<std::uint32_t>(stamp));
  Le32(body, static_cast<std::uint32_t>(packet.size()));
  Le32(body, static_cast<std::uint32_t>(packet.size()));
  body.insert(body.end(), packet.begin(), packet.end());
  Pad(body);
  // Unknown leaves the direction bits at 0. A received frame with a failed CRC gets 1 | 1 << 24,
  // written little-endian as 01 00 00 01.
  std::uint32_t flags = direction == CaptureDirection::Sent ? kOutbound : direction == CaptureDirection::Received ? kInbound : 0;
  const bool bad = check != FrameCheck::Good;
  if (bad) flags |= kCrcError;
  const std::uint8_t flagBytes[4] = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                                     static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)};
  Option(body, kOptFlags, flagBytes, sizeof flagBytes);
  // Only a bad frame carries a comment: "not a frame" for NoFrame, "CRC failed" otherwise.
  if (bad) {
    const char* comment = check == FrameCheck::NoFrame ? kNoFrameComment : kBadComment;
    Option(body, kOptComment, comment, std::strlen(comment));
  }
  Option(body, kOptEnd, nullptr, 0);
  return Block(kEnhancedPacket, body);
}

bool CaptureFile::Open(const std::string& path, CaptureLimits limits, const std::string& application, bool replace,
                       std::string& why, Language language) {
  Close();
  // Without `replace`, O_EXCL makes Open fail on an existing file rather than overwrite it.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | module::kByteForByte | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    why = SystemErrorText(errno, language);
    return false;
  }
  struct stat st {};
  // A pipe, a device or a failed fstat leaves regular_ false, which turns off the periodic sync
  // and the truncation after a partial write.
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  fd_ = fd;
  path_ = path;
  limits_ = limits;
  whole_ = 0;
  frames_ = 0;
  errno_ = 0;
  // end_ is Open before the header goes out, so that Append's Stop can record WriteFailed.
  end_ = CaptureEnd::Open;
  if (!Append(Header(application))) {
    why = SystemErrorText(errno_, language);
    // Append has already closed the descriptor, so this Close does nothing and end_ stays
    // WriteFailed.
    Close();
    return false;
  }
  return true;
}

bool CaptureFile::Write(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction, FrameCheck check) {
  if (end_ != CaptureEnd::Open) return false;
  // The first frame starts both the time limit and the sync interval.
  if (frames_ == 0) {
    firstUs_ = wallUs;
    syncedUs_ = wallUs;
  }
  // maxSeconds is turned into microseconds: 60 s gives 60 000 000 µs, and a frame exactly that far
  // from the first ends the capture unwritten.
  if (limits_.maxSeconds > 0 && wallUs - firstUs_ >= limits_.maxSeconds * 1000 * kUsPerMs) {
    Stop(CaptureEnd::TimeLimit);
    return false;
  }
  const ByteArray block = PacketBlock(frame, wallUs, direction, check);
  // whole_ includes the header. With maxBytes 1000, whole_ 980 and a 40-byte block, 1020 > 1000
  // stops the capture before the block is written.
  if (limits_.maxBytes > 0 && whole_ + block.size() > limits_.maxBytes) {
    Stop(CaptureEnd::SizeLimit);
    return false;
  }
  if (!Append(block)) return false;
  ++frames_;
  // syncedUs_ moves before the call, so after an ignored EINTR or EINVAL the next attempt waits
  // another kSyncEveryMs.
  if (regular_ && wallUs - syncedUs_ >= kSyncEveryMs * kUsPerMs) {
    syncedUs_ = wallUs;
    if (calls_.datasync(fd_) != 0 && errno != EINTR && errno != EINVAL) {
      errno_ = errno;
      Stop(CaptureEnd::WriteFailed);
      return false;
    }
  }
  return true;
}

bool CaptureFile::Append(const ByteArray& block) {
  std::size_t done = 0;
  while (done < block.size()) {
    const std::ptrdiff_t n = calls_.write(fd_, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write returning 0 is reported as EIO.
      errno_ = n < 0 ? errno : EIO;
      // A block the disk took in part is cut off again: the file ends with a whole one.
      if (regular_ && done > 0 && ::ftruncate(fd_, static_cast<off_t>(whole_)) != 0) errno_ = errno;
      Stop(CaptureEnd::WriteFailed);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // whole_ grows only by whole blocks, which is the length the truncation cuts back to.
  whole_ += block.size();
  return true;
}

void CaptureFile::Stop(CaptureEnd end) {
  if (fd_ >= 0) {
    // The final sync's result is not checked; the end reason is set whatever it returns.
    if (regular_) calls_.datasync(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  end_ = end;
}

void CaptureFile::Close() {
  // An ended capture keeps its reason: Close, and so the destructor, sets Closed only while the
  // file is still open.
  if (fd_ < 0) return;
  Stop(CaptureEnd::Closed);
}

void OwnTrafficCapture::Sent(const ByteArray& frame) {
  // Write's result is dropped, so frames after the capture has ended are not kept and nothing is
  // reported.
  file_.Write(frame, wallUs_(), CaptureDirection::Sent, FrameCheck::Good);
}

void OwnTrafficCapture::Received(const ByteArray& frame) {
  file_.Write(frame, wallUs_(), CaptureDirection::Received, FrameCheck::Good);
}

std::vector<HeardFrame> PiecesOf(const ByteArray& bytes) {
  FrameCutter cutter(CutterTiming{});
  std::vector<HeardFrame> frames;
  // All bytes go in one Feed at time 0, and the Flush after it adds to the same list whatever
  // frames it yields.
  cutter.Feed(bytes, 0, frames);
  cutter.Flush(frames);
  return frames;
}

void OwnTrafficCapture::Unanswered(const ByteArray& bytes) {
  const std::int64_t now = wallUs_();
  // Every piece gets the same stamp, taken once, and the cutter's verdict as its check.
  for (const HeardFrame& f : PiecesOf(bytes)) file_.Write(f.bytes, now, CaptureDirection::Received, f.check);
}

std::string CaptureEndText(const CaptureFile& c, Language language) {
  const bool zh = language == Language::Chinese;
  const std::string frames = std::to_string(c.Frames());
  switch (c.End()) {
    case CaptureEnd::Open:
      return zh ? "抓包进行中 (" + frames + " 帧)" : "capturing (" + frames + " frames)";
    case CaptureEnd::SizeLimit:
      return zh ? "已达大小上限, 抓包结束 (" + frames + " 帧, " + std::to_string(c.Bytes()) + " 字节)"
                : "size limit reached, capture ended (" + frames + " frames, " + std::to_string(c.Bytes()) + " bytes)";
    case CaptureEnd::TimeLimit:
      return zh ? "已达时长上限, 抓包结束 (" + frames + " 帧)" : "time limit reached, capture ended (" + frames + " frames)";
    case CaptureEnd::WriteFailed:
      // Errno() holds the errno of the refused write, or of the truncation where that failed too.
      return zh ? "写入失败, 抓包结束 (" + frames + " 帧): " + SystemErrorText(c.Errno(), language)
                : "write failed, capture ended (" + frames + " frames): " + SystemErrorText(c.Errno(), language);
    case CaptureEnd::Closed:
      return zh ? "抓包完成 (" + frames + " 帧)" : "capture complete (" + frames + " frames)";
  }
  return {};
}

}  // namespace tq70::listen
