/*
 * Turns a Request into the bytes of one Modbus frame: WordsFit first rejects any function other
 * than 03, 06 and 10 and any word list that function cannot carry, then FrameOf writes each field
 * high byte first and AppendCrc closes the frame.
 */
#include "protocol/Request.h"

#include <stdexcept>

#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::Module1 {
namespace {

constexpr std::size_t kMostWords = 123;  // the most registers one Modbus write may carry

void PushWord(ByteArray& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFFU));
}

bool WordsFit(const Request& r) {
  switch (r.function) {
    case kReadHoldingRegisters: return r.words.empty();
    case kWriteSingleRegister: return r.words.size() == 1;
    case kWriteMultipleRegisters: return !r.words.empty() && r.words.size() <= kMostWords;
    default: return false;
  }
}

}  // namespace

ByteArray FrameOf(const Request& request) {
  if (!WordsFit(request)) throw std::invalid_argument("a request no rule makes (function or words)");
  ByteArray frame{request.station, request.function};
  // Nine bytes besides the words: station, function, first register, count, byte count and the two
  // CRC bytes; reads and single writes use fewer.
  frame.reserve(9 + 2 * request.words.size());
  PushWord(frame, request.first);
  if (request.function == kReadHoldingRegisters) {
    PushWord(frame, request.count);
  } else if (request.function == kWriteMultipleRegisters) {
    PushWord(frame, static_cast<std::uint16_t>(request.words.size()));
    // The byte count is twice the word count, so the most, 123 words, gives 246 and still fits one
    // byte.
    frame.push_back(static_cast<std::uint8_t>(2 * request.words.size()));
  }
  for (const std::uint16_t word : request.words) PushWord(frame, word);
  AppendCrc(frame);
  return frame;
}

}  // namespace tq70::Module1
