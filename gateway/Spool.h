#pragma once
// The gateway's disk spool: every reading goes here first and leaves only once the broker
// has taken it, so that neither a broker that is away nor a killed service loses one.
//
// The folder holds segment files NNNNNNNNNNNNNNNNNNNN.spool (the sequence number of their
// first record), each a run of records of one line; the last segment is the one written.
// `position` holds the first record not yet taken by the broker (written now and then and
// at a clean stop; after a crash it may lag, and the records after it go out again); a
// `lock` file keeps a second gateway out. Records are appended and put on the disk
// (fdatasync) before Append returns; a line cut off by a crash is removed at the next
// Open. When the records exceed the bound, whole oldest segments are deleted, sent or not.
// Safe to call from two threads (the poll appends, the sender reads and acknowledges).
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tq70::gateway {

class Spool {
 public:
  struct Record {
    std::uint64_t seq = 0;
    std::string text;
  };
  // Records deleted unsent to keep the bound: how many, and the first and the last of them.
  struct Dropped {
    std::uint64_t count = 0;
    std::string first, last;
  };

  Spool(std::string folder, std::uint64_t maxBytes);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Makes the folder when it is missing, takes its lock and finds what an earlier run
  // left. False with `why` (another gateway holds it, the folder cannot be used).
  bool Open(std::string& why);
  // Appends records (each one line, no '\n' in it) and syncs them. False with `why` when
  // the disk did not take them: the spool is then as it was before.
  bool Append(const std::vector<std::string>& records, Dropped& dropped, std::string& why);
  // Up to `max` records from sequence number `from` on (from the first kept one when
  // `from` was dropped or sent).
  std::vector<Record> Read(std::uint64_t from, std::size_t max);
  // Every record before `upTo` has reached the broker.
  void Acknowledge(std::uint64_t upTo);
  // Writes `position` (synced) when it changed; false with `why` when it could not.
  bool SavePosition(std::string& why);

  std::uint64_t First() const;    // the first record not yet sent
  std::uint64_t End() const;      // one past the last record
  std::uint64_t Waiting() const;  // records not yet sent
  std::uint64_t Bytes() const;    // the segments' size on the disk
  const std::string& Folder() const { return folder_; }

 private:
  struct Segment {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
  };
  // Where the last Read stopped, so that the next one need not count lines from the start.
  struct Cursor {
    std::uint64_t segment = 0, seq = 0, offset = 0;
    bool valid = false;
  };

  std::string SegmentPath(std::uint64_t first) const;
  bool Recover(std::string& why);
  bool StartSegment(std::string& why);
  void DropOldest(Dropped& dropped);
  void DeleteSentSegments();
  std::uint64_t WaitingLocked() const;
  std::uint64_t BytesLocked() const;
  std::vector<Record> ReadSegment(const Segment& segment, std::uint64_t from, std::size_t max);

  std::string folder_;
  std::uint64_t maxBytes_;
  std::uint64_t segmentBytes_;
  mutable std::mutex mutex_;
  std::deque<Segment> segments_;
  std::uint64_t position_ = 0;
  std::uint64_t saved_ = 0;
  std::uint64_t next_ = 0;
  int lockFd_ = -1;
  int appendFd_ = -1;
  Cursor cursor_;
};

}  // namespace tq70::gateway
