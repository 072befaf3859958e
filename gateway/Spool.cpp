/*
 * Keeps records on disk in numbered segment files until they are acknowledged, with one mutex
 * shared by the thread that appends and the thread that reads. Open takes the folder's lock file,
 * and Recover rebuilds the in-memory segment list from the files, cutting a partial last line.
 * Append writes to the last segment or starts a new one, then drops the oldest segments while the
 * total is over the bound. Read walks the segments from position_ on, using a cursor to resume
 * inside a segment. Acknowledge moves position_ forward and deletes segments that are wholly sent,
 * and SavePosition writes position_ to disk outside the lock.
 */
#include "gateway/Spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>

#include "core/SystemErrors.h"
#include "module/TextFile.h"

namespace tq70::gateway {
namespace {

// Twenty digits hold any uint64_t, so every segment name has the same length and name order
// matches number order.
constexpr std::size_t kDigits = 20;
constexpr std::string_view kSuffix = ".spool";
// The largest a segment grows before a new one starts: 8 << 20 = 8388608 bytes.
constexpr std::uint64_t kMaxSegmentBytes = 8u << 20;

std::string Why(const std::string& what, int err) { return what + ": " + SystemErrorText(err, Language::English); }

// Accepts only a text made wholly of decimal digits that fits in uint64_t; "", "12a" and an
// overflowing value give nothing.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first record numbers of the segment files in `folder`, in order.
std::vector<std::uint64_t> SegmentNumbers(const std::string& folder) {
  std::vector<std::uint64_t> numbers;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be listed yields no segments, so Recover goes on with an empty spool.
  if (dir == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Only names of exactly twenty characters followed by ".spool" count; "lock", "position" and
    // anything else are skipped.
    if (name.size() != kDigits + kSuffix.size() || name.substr(kDigits) != kSuffix) continue;
    if (const auto n = Number(name.substr(0, kDigits))) numbers.push_back(*n);
  }
  ::closedir(dir);
  // readdir gives no order; sorting puts the oldest segment at the front, which DropOldest and
  // DeleteSentSegments rely on.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// fsyncs the directory so that a newly created file's entry survives a crash; false when the open
// or the fsync fails.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Loops because write may take fewer bytes than asked; EINTR retries, while any other error or a
// zero-byte write gives false with a partial write left in the file.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Segments are an eighth of the bound, kept between 1 byte and 8 MiB: a bound of 1 MiB gives 128
// KiB segments, 400 MiB gives 8 MiB, and 4 bytes gives 1.
Spool::Spool(std::string folder, std::uint64_t maxBytes)
    : folder_(std::move(folder)),
      maxBytes_(maxBytes),
      segmentBytes_(std::clamp<std::uint64_t>(maxBytes / 8, 1, kMaxSegmentBytes)) {}

// Closing lockFd_ releases the flock, so another process can then open the folder.
Spool::~Spool() {
  if (appendFd_ >= 0) ::close(appendFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string Spool::SegmentPath(std::uint64_t first) const {
  std::string digits = std::to_string(first);
  // Zero-pads the number to twenty digits: first 42 gives "<folder>/00000000000000000042.spool".
  return folder_ + "/" + std::string(kDigits - digits.size(), '0') + digits + std::string(kSuffix);
}

bool Spool::Open(std::string& why) {
  std::lock_guard lock(mutex_);
  if (::mkdir(folder_.c_str(), 0750) != 0 && errno != EEXIST) {
    why = Why("spool " + folder_, errno);
    return false;
  }
  lockFd_ = ::open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    why = Why("spool " + folder_, errno);
    return false;
  }
  // LOCK_NB makes a lock that another process holds fail at once instead of waiting.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    why = "spool " + folder_ + ": another tq70ctl publish uses this folder";
    return false;
  }
  // Recover runs under the mutex taken above.
  return Recover(why);
}

bool Spool::Recover(std::string& why) {
  std::string text;
  if (const auto saved = module::ReadSmallFile(folder_ + "/position", 64, text)) {
    std::string_view digits = *saved;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.remove_suffix(1);
    // A missing position file leaves position_ as it was.
    position_ = Number(digits).value_or(0);  // a damaged file: everything kept goes out again
  }
  // saved_ equals position_, so SavePosition does not rewrite an unchanged file; next_ starts at
  // the saved position, so an empty folder resumes numbering there.
  saved_ = position_;
  next_ = position_;
  for (const std::uint64_t first : SegmentNumbers(folder_)) {
    const std::string path = SegmentPath(first);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why = Why(path, errno);
      return false;
    }
    std::string bytes;
    char buffer[1 << 16];
    // Reads the whole file in 64 KiB pieces; a read error ends the loop as the end of the file
    // would.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    // A line the disk took only in part (a crash while appending) is cut off.
    const std::size_t whole = bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1;
    // Example: "a\nb\nc" gives whole 4, so the file is cut to "a\nb\n" and its count is 2.
    if (whole < bytes.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
      why = Why(path, errno);
      ::close(fd);
      return false;
    }
    ::close(fd);
    const auto count = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole), '\n'));
    // A segment with no complete line holds nothing and is removed.
    if (count == 0) {
      ::unlink(path.c_str());
      continue;
    }
    segments_.push_back({first, count, whole});
    next_ = std::max(next_, first + count);
  }
  // Drops the segments that lie wholly before the saved position, except the last one.
  DeleteSentSegments();
  return true;
}

bool Spool::StartSegment(std::string& why) {
  if (appendFd_ >= 0) ::close(appendFd_);
  // Naming the file after next_ makes its first record number next_.
  const std::string path = SegmentPath(next_);
  appendFd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // The directory is synced so that the new file's entry is durable; on failure the file is
  // removed and no segment is added.
  if (appendFd_ < 0 || !SyncFolder(folder_)) {
    why = Why(path, errno);
    if (appendFd_ >= 0) ::close(appendFd_);
    appendFd_ = -1;
    ::unlink(path.c_str());
    return false;
  }
  segments_.push_back({next_, 0, 0});
  return true;
}

bool Spool::Append(const std::vector<std::string>& records, Dropped& dropped, std::string& why) {
  std::lock_guard lock(mutex_);
  if (records.empty()) return true;
  // full is true before the first segment exists and once the last segment has reached
  // segmentBytes_.
  const bool full = segments_.empty() || segments_.back().bytes >= segmentBytes_;
  // After Open, appending goes on in the last segment while it has room.
  if (appendFd_ < 0 && !full && segments_.back().first + segments_.back().count == next_)
    appendFd_ = ::open(SegmentPath(segments_.back().first).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // Also starts a new segment when the reopen above failed or when the last segment no longer ends
  // at next_.
  if ((appendFd_ < 0 || full) && !StartSegment(why)) return false;
  std::string text;
  // The whole batch goes out in one write and one fdatasync.
  for (const std::string& r : records) text += r + '\n';
  Segment& segment = segments_.back();
  if (!WriteAll(appendFd_, text) || ::fdatasync(appendFd_) != 0) {
    why = Why(SegmentPath(segment.first), errno);
    // Cutting the file back to segment.bytes removes whatever part of the batch reached it; the
    // counters are left untouched, so the spool is as it was before.
    if (::ftruncate(appendFd_, static_cast<off_t>(segment.bytes)) != 0) {
      // The torn line goes at the next Open; nothing more is appended behind it.
      ::close(appendFd_);
      appendFd_ = -1;
    }
    return false;
  }
  // The counters move only after the data is synced.
  segment.bytes += text.size();
  segment.count += records.size();
  next_ += records.size();
  while (segments_.size() > 1 && BytesLocked() > maxBytes_) DropOldest(dropped);
  return true;
}

void Spool::DropOldest(Dropped& dropped) {
  const Segment oldest = segments_.front();
  // Example: oldest first 100 with count 50 and position_ 120 gives from 120 and unsent 30; with
  // position_ 200, min caps it at 150 and unsent is 0.
  const std::uint64_t from = std::max(position_, oldest.first);
  const std::uint64_t unsent = oldest.first + oldest.count - std::min(from, oldest.first + oldest.count);
  if (unsent > 0) {
    // first is set only while the count is zero, so over several drops it keeps the earliest lost
    // record, while last is overwritten each time.
    if (dropped.count == 0) {
      const auto first = ReadSegment(oldest, from, 1);
      if (!first.empty()) dropped.first = first.front().text;
    }
    const auto last = ReadSegment(oldest, oldest.first + oldest.count - 1, 1);
    if (!last.empty()) dropped.last = last.front().text;
    dropped.count += unsent;
  }
  ::unlink(SegmentPath(oldest.first).c_str());
  segments_.pop_front();
  // Moving position_ past the dropped segment makes Read, First and Waiting skip it.
  position_ = std::max(position_, oldest.first + oldest.count);
  cursor_.valid = false;
}

// Reopens the file on each call. A cursor in this segment at or before `from` lets it seek there
// instead of counting lines from the start; lines before `from` are counted but not returned.
std::vector<Spool::Record> Spool::ReadSegment(const Segment& segment, std::uint64_t from, std::size_t max) {
  std::vector<Record> records;
  std::ifstream in(SegmentPath(segment.first), std::ios::binary);
  std::uint64_t seq = segment.first;
  std::uint64_t offset = 0;
  if (cursor_.valid && cursor_.segment == segment.first && cursor_.seq <= from) {
    seq = cursor_.seq;
    offset = cursor_.offset;
    in.seekg(static_cast<std::streamoff>(offset));
  }
  std::string line;
  const std::uint64_t end = segment.first + segment.count;
  while (seq < end && records.size() < max && std::getline(in, line)) {
    // The + 1 is the '\n' that getline consumes.
    offset += line.size() + 1;
    if (seq >= from) records.push_back({seq, line});
    ++seq;
  }
  // The cursor stays valid only while the stream is good, so a read that hit the end of the file
  // is not resumed.
  cursor_ = {segment.first, seq, offset, static_cast<bool>(in)};
  return records;
}

std::vector<Spool::Record> Spool::Read(std::uint64_t from, std::size_t max) {
  std::lock_guard lock(mutex_);
  std::vector<Record> records;
  // Records that were acknowledged or dropped are never returned; segments run oldest first, so
  // results come in sequence order.
  from = std::max(from, position_);
  for (const Segment& segment : segments_) {
    if (records.size() >= max) break;
    if (segment.first + segment.count <= from) continue;
    auto more = ReadSegment(segment, std::max(from, segment.first), max - records.size());
    for (auto& r : more) records.push_back(std::move(r));
  }
  return records;
}

void Spool::Acknowledge(std::uint64_t upTo) {
  std::lock_guard lock(mutex_);
  // Clamped to next_ so it cannot pass the last record; max keeps a stale or repeated
  // acknowledgment from moving it back. Example: position 50, next 80: Acknowledge(100) gives 80,
  // and Acknowledge(40) leaves 50.
  position_ = std::max(position_, std::min(upTo, next_));
  DeleteSentSegments();
}

// Stops at the first segment that still holds a record at or after position_.
void Spool::DeleteSentSegments() {
  // The segment being written stays until it is full.
  while (segments_.size() > 1 && segments_.front().first + segments_.front().count <= position_) {
    ::unlink(SegmentPath(segments_.front().first).c_str());
    segments_.pop_front();
    // The cursor may point into a deleted file.
    cursor_.valid = false;
  }
}

// The copy is taken under the lock, but the file is written without it, so Append and Read do not
// wait on the disk.
bool Spool::SavePosition(std::string& why) {
  std::uint64_t position = 0;
  {
    std::lock_guard lock(mutex_);
    if (position_ == saved_) return true;
    position = position_;
  }
  if (!module::ReplaceFile(folder_ + "/position", std::to_string(position) + "\n", why)) return false;
  std::lock_guard lock(mutex_);
  // Stores the value written rather than the current position_, so an acknowledgment made during
  // the write still counts as unsaved.
  saved_ = position;
  return true;
}

// The caller holds the mutex. Example: a segment with first 100 and count 50, at position 120,
// adds 30.
std::uint64_t Spool::WaitingLocked() const {
  std::uint64_t waiting = 0;
  for (const Segment& s : segments_) {
    const std::uint64_t end = s.first + s.count;
    if (end > position_) waiting += end - std::max(s.first, position_);
  }
  return waiting;
}

std::uint64_t Spool::First() const {
  std::lock_guard lock(mutex_);
  for (const Segment& s : segments_)
    if (s.first + s.count > position_) return std::max(s.first, position_);
  // With nothing waiting, First equals End.
  return next_;
}

std::uint64_t Spool::End() const {
  std::lock_guard lock(mutex_);
  return next_;
}

std::uint64_t Spool::Waiting() const {
  std::lock_guard lock(mutex_);
  return WaitingLocked();
}

std::uint64_t Spool::Bytes() const {
  std::lock_guard lock(mutex_);
  return BytesLocked();
}

// Sums the byte counts kept by Append and Recover, without asking the disk.
std::uint64_t Spool::BytesLocked() const {
  std::uint64_t bytes = 0;
  for (const Segment& s : segments_) bytes += s.bytes;
  return bytes;
}

}  // namespace tq70::gateway
