#pragma once
// The frames of a session kept for a capture saved later: the newest kept in memory, and
// once the operator saves them, written to the capture file, which then takes every
// frame that follows until it is stopped or reaches its limit. The window keeps one for
// its own traffic and one for what it hears.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "module/Link.h"
#include "module/listen/CaptureFile.h"

namespace tq70::listen {

class CaptureLog {
 public:
  static constexpr std::size_t kKeptFrames = 100'000;

  explicit CaptureLog(std::size_t kept = kKeptFrames) : kept_(kept) {}

  void Add(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction, FrameCheck check);
  // Our own traffic as the module library's Link or the window's engine reports it: bytes
  // that answered nothing are cut into frames first.
  void AddOwn(module::FrameDirection direction, const ByteArray& bytes, std::int64_t wallUs);
  // Writes the frames kept to a new capture at `path` and goes on writing what follows.
  bool SaveTo(const std::string& path, CaptureLimits limits, const std::string& application, bool replace,
              std::string& why, Language language);
  // The file is closed; the frames stay kept.
  void Stop();
  bool Saving() const { return file_ && file_->End() == CaptureEnd::Open; }
  // The file being (or last) written; nullptr before the first save.
  const CaptureFile* File() const { return file_.get(); }
  std::size_t Kept() const { return frames_.size(); }
  void Clear() { frames_.clear(); }

 private:
  struct KeptFrame {
    ByteArray bytes;
    std::int64_t wallUs;
    CaptureDirection direction;
    FrameCheck check;
  };

  std::size_t kept_;
  std::deque<KeptFrame> frames_;
  std::unique_ptr<CaptureFile> file_;
};

}  // namespace tq70::listen
