// Codec throughput: frames built (from HexCommand text and from a typed request), replies
// checked, and CRC bytes per second beside a plain byte-at-a-time table CRC-16/MODBUS,
// all in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "protocol/Module1.h"
#include "protocol/Request.h"

namespace {

using tq70::ByteArray;
namespace m1 = tq70::Module1;

// The reference: one 256-entry table, one lookup per byte.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
    table[b] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr auto kTable = MakeTable();

std::uint16_t TableCrc16(const std::uint8_t* data, std::size_t n) {
  unsigned crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFU];
  return static_cast<std::uint16_t>(crc);
}

ByteArray RandomBytes(std::size_t n) {
  std::mt19937 rng(7);
  ByteArray data(n);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

void BM_MakeFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(m1::MakeFrame("01 06 01 Fb FF FB"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeFrame);

// The same frame from the typed request, as the faces make it.
void BM_FrameOf(benchmark::State& state) {
  const m1::Request request{1, 0x06, 0x01FB, 0, {0xFFFB}};
  for (auto _ : state) benchmark::DoNotOptimize(m1::FrameOf(request));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameOf);

// A read-all reply: station, 03, byte count 10, eight values, CRC (21 bytes).
void BM_CheckCRC_ReadAllReply(benchmark::State& state) {
  ByteArray reply = {0x01, 0x03, 0x10};
  for (int ch = 0; ch < 8; ++ch) reply.insert(reply.end(), {0x00, static_cast<std::uint8_t>(0xF0 + ch)});
  const std::uint16_t crc = m1::Crc16(reply.data(), reply.size());
  reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  reply.push_back(static_cast<std::uint8_t>(crc >> 8));
  if (!m1::CheckCRC(reply, static_cast<std::int16_t>(reply.size()))) state.SkipWithError("reply does not check");
  for (auto _ : state) {
    benchmark::DoNotOptimize(reply.data());
    benchmark::DoNotOptimize(m1::CheckCRC(reply, static_cast<std::int16_t>(reply.size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckCRC_ReadAllReply);

template <std::uint16_t (*Crc)(const std::uint8_t*, std::size_t)>
void BM_Crc(benchmark::State& state) {
  const ByteArray data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.data());
    benchmark::DoNotOptimize(Crc(data.data(), data.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc<m1::Crc16>)->Name("BM_Crc16")->Arg(8)->Arg(21)->Arg(256)->Arg(4096);
BENCHMARK(BM_Crc<TableCrc16>)->Name("BM_TableCrc16")->Arg(8)->Arg(21)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
