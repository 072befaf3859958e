#pragma once
// Captures that Wireshark and tshark open with no settings: pcapng with one interface of
// link type 252 (exported PDU), each packet one Modbus RTU frame behind the exported-PDU
// tag that names the "mbrtu" dissector, with the frame's time stamp. A frame that failed
// its CRC (or bytes that are no frame) is kept, marked with the packet's CRC-error flag
// and a comment; our own frames carry their direction (sent: outbound, received: inbound).
//
// Each frame goes to the file in one write of its own, so the file is a whole capture
// after every frame: a pulled cable or a killed program leaves a file tshark reads. The
// disk gets it at the latest a second later (and at the end). A capture ends at its size
// or time limit, at a write the disk refused, or when closed; it then says which.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ByteArray.h"
#include "core/Language.h"
#include "module/listen/FrameCutter.h"

namespace tq70::listen {

enum class CaptureDirection { Unknown, Sent, Received };

struct CaptureLimits {
  std::uint64_t maxBytes = 100ULL * 1024 * 1024;  // 0: none
  std::int64_t maxSeconds = 0;                      // from the first frame; 0: none
};

enum class CaptureEnd {
  Open,         // still taking frames
  SizeLimit,    // the next frame would have passed maxBytes
  TimeLimit,    // maxSeconds had passed since the first frame
  WriteFailed,  // the disk took no more (errno in Errno())
  Closed,
};

class CaptureFile {
 public:
  // The system calls that touch the file's contents, replaceable to stage a failing disk.
  struct Calls {
    std::ptrdiff_t (*write)(int fd, const void* data, std::size_t size);
    int (*datasync)(int fd);
  };
  static Calls SystemCalls();
  static constexpr int kSyncEveryMs = 1000;

  explicit CaptureFile(Calls calls = SystemCalls()) : calls_(calls) {}
  ~CaptureFile() { Close(); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates the file (an existing one only with `replace`) and writes its header naming
  // `application`; false with `why` in the language given.
  bool Open(const std::string& path, CaptureLimits limits, const std::string& application, bool replace,
            std::string& why, Language language = Language::English);
  // One frame at wallUs (microseconds since the epoch). False once the capture has ended
  // (End() says why); the frame that would pass a limit is not written.
  bool Write(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction, FrameCheck check);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  CaptureEnd End() const { return end_; }
  int Errno() const { return errno_; }
  const std::string& Path() const { return path_; }
  std::uint64_t Frames() const { return frames_; }
  std::uint64_t Bytes() const { return whole_; }

  // The file's fixed beginning (section header and interface description) and one frame's
  // packet block, as written.
  static ByteArray Header(const std::string& application);
  static ByteArray PacketBlock(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction,
                               FrameCheck check);

 private:
  bool Append(const ByteArray& block);
  void Stop(CaptureEnd end);

  Calls calls_;
  int fd_ = -1;
  std::string path_;
  CaptureLimits limits_;
  CaptureEnd end_ = CaptureEnd::Closed;
  int errno_ = 0;
  std::uint64_t whole_ = 0;  // bytes of whole blocks on file
  std::uint64_t frames_ = 0;
  std::int64_t firstUs_ = 0;
  std::int64_t syncedUs_ = 0;
  bool regular_ = false;
};

// Bytes that answered none of our requests, cut into frames (a late answer, noise).
std::vector<HeardFrame> PiecesOf(const ByteArray& bytes);

// Our own traffic into a capture, as the module library's Link (and the window's engine)
// report it: a sent frame outbound, an answer inbound, and bytes that answered nothing cut
// into frames first (each inbound, a broken one marked).
class OwnTrafficCapture {
 public:
  OwnTrafficCapture(CaptureFile& file, std::function<std::int64_t()> wallUs)
      : file_(file), wallUs_(std::move(wallUs)) {}
  void Sent(const ByteArray& frame);
  void Received(const ByteArray& frame);
  void Unanswered(const ByteArray& bytes);

 private:
  CaptureFile& file_;
  std::function<std::int64_t()> wallUs_;
};

// The end of a capture in words: "size limit of 100 MB reached after 1234 frames" /
// "已达大小上限 100 MB (1234 帧)".
std::string CaptureEndText(const CaptureFile& capture, Language language);

}  // namespace tq70::listen
