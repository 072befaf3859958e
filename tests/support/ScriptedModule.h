#pragma once
// A module behind the recording serial library, for the module library's tests: answers
// reads from its registers, stores writes, refuses writes to chosen registers, and can
// lose answers or die after a given write.
#include <cstdint>
#include <map>
#include <set>

#include "protocol/Module1.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {

// Refuses writes to the registers in `refuse`.
struct ScriptedModule {
  ScriptedModule(RecordingSio& s, std::map<std::uint16_t, std::uint16_t> r, std::set<std::uint16_t> f)
      : sio(s), regs(std::move(r)), refuse(std::move(f)) {}

  RecordingSio& sio;
  std::map<std::uint16_t, std::uint16_t> regs;
  std::set<std::uint16_t> refuse;
  // Writes counted from 1: stored without an answer; dropped unheard; after this one
  // (stored, unanswered) nothing more is answered.
  std::set<int> storeSilently, ignore;
  int diesAfter = 0;
  int writes = 0;
  bool dead = false;

  void Answer(int port, const ByteArray& f) {
    if (dead) return;
    const auto reg = static_cast<std::uint16_t>(f[2] << 8 | f[3]);
    ByteArray reply{0x01, f[1]};
    if (f[1] != 0x03) {
      ++writes;
      if (ignore.count(writes) != 0) return;
      if (storeSilently.count(writes) != 0 || writes == diesAfter) {
        Store(f);
        dead = writes == diesAfter;
        return;
      }
    }
    if (f[1] == 0x03) {
      const int count = f[5];
      reply.push_back(static_cast<std::uint8_t>(2 * count));
      for (int i = 0; i < count; ++i) {
        const std::uint16_t v = regs[static_cast<std::uint16_t>(reg + i)];
        reply.insert(reply.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)});
      }
    } else if (refuse.count(reg) != 0) {
      reply = {0x01, static_cast<std::uint8_t>(f[1] | 0x80), 0x03};
    } else {
      Store(f);
      reply.insert(reply.end(), f.begin() + 2, f.begin() + 6);
    }
    const std::uint16_t crc = Module1::Crc16(reply.data(), reply.size());
    reply.insert(reply.end(), {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)});
    sio.Queue(port, reply);
  }

  void Store(const ByteArray& f) {
    const auto reg = static_cast<std::uint16_t>(f[2] << 8 | f[3]);
    if (f[1] == 0x06) {
      regs[reg] = static_cast<std::uint16_t>(f[4] << 8 | f[5]);
      return;
    }
    for (int i = 0; i < f[5]; ++i) regs[static_cast<std::uint16_t>(reg + i)] = static_cast<std::uint16_t>(f[7 + 2 * i] << 8 | f[8 + 2 * i]);
  }
};

}  // namespace tq70::test
