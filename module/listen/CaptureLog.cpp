/*
 * Keeps the newest frames of a session in a bounded deque and, once SaveTo has opened a capture
 * file, also writes each new frame to it. SaveTo first replays the kept frames, so the file begins
 * with the history.
 */
#include "module/listen/CaptureLog.h"

namespace tq70::listen {

void CaptureLog::Add(const ByteArray& frame, std::int64_t wallUs, CaptureDirection direction, FrameCheck check) {
  frames_.push_back({frame, wallUs, direction, check});
  // With kept_ at 100000, the 100001st frame pushes out the oldest, so the deque never holds more
  // than kept_.
  if (frames_.size() > kept_) frames_.pop_front();
  if (Saving()) file_->Write(frame, wallUs, direction, check);
}

void CaptureLog::AddOwn(module::FrameDirection direction, const ByteArray& bytes, std::int64_t wallUs) {
  switch (direction) {
    case module::FrameDirection::Sent: Add(bytes, wallUs, CaptureDirection::Sent, FrameCheck::Good); return;
    case module::FrameDirection::Received: Add(bytes, wallUs, CaptureDirection::Received, FrameCheck::Good); return;
    case module::FrameDirection::Incomplete: break;
  }
  // Bytes that answered nothing may come out as several pieces, each logged as received with its
  // own check.
  for (const HeardFrame& f : PiecesOf(bytes)) Add(f.bytes, wallUs, CaptureDirection::Received, f.check);
}

bool CaptureLog::SaveTo(const std::string& path, CaptureLimits limits, const std::string& application, bool replace,
                        std::string& why, Language language) {
  auto file = std::make_unique<CaptureFile>();
  if (!file->Open(path, limits, application, replace, why, language)) return false;
  // The old file is replaced only after the new one opens, so a failed Open leaves any earlier
  // file in place.
  file_ = std::move(file);
  for (const KeptFrame& k : frames_)
    if (!file_->Write(k.bytes, k.wallUs, k.direction, k.check)) break;
  return true;
}

void CaptureLog::Stop() {
  if (file_) file_->Close();
}

}  // namespace tq70::listen
