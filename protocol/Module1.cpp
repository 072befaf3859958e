#include "protocol/Module1.h"

#include <algorithm>
#include <array>

namespace tq70::Module1 {
namespace {

constexpr std::uint16_t kPolynomial = 0xA001;  // 0x8005 reflected
constexpr std::uint16_t kInitial = 0xFFFF;

// kCrcTables[0][b] is the CRC register change for byte b; kCrcTables[k][b] is the same
// byte followed by k zero bytes. Eight tables let the loop fold eight bytes per step
// ("slicing by eight") with the same result as the byte-at-a-time table walk.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ kPolynomial : crc >> 1;
    t[0][b] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = t[k - 1][b];
      t[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFFU]);
    }
  }
  return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

bool IsBlank(char c) { return c == ' '; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How many bytes of Data a count covers: none for Nums <= 0, never past the array's end.
std::size_t Covered(const ByteArray& Data, std::int16_t Nums) {
  return Nums <= 0 ? 0 : std::min(static_cast<std::size_t>(Nums), Data.size());
}

// The message names the text and, where there is one, the bad piece and its position.
[[noreturn]] [[gnu::noinline]] void Fail(std::string_view why, std::string_view piece, std::size_t position,
                                         std::string_view text) {
  std::string message;
  if (position > 0) message.append("value ").append(std::to_string(position)).append(": ");
  if (!piece.empty()) message.append("\"").append(piece).append("\" ");
  message.append(why);
  message.append(" in HexCommand \"").append(text).append("\"");
  throw HexTextError(message);
}

// One piece of a HexCommand: hex digits of either case, value 0..0xFF.
std::uint8_t ParsePiece(std::string_view piece, std::size_t position, std::string_view text) {
  if (piece.empty()) Fail("empty (two delimiters in a row)", piece, position, text);
  unsigned value = 0;
  for (const char c : piece) {
    const int digit = HexDigitValue(c);
    if (digit < 0) Fail("is not a hexadecimal number", piece, position, text);
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFF) Fail("exceeds FF", piece, position, text);
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) {
  if (Delimiter.empty()) Fail("empty delimiter", {}, 0, inHexString);
  std::string_view text = inHexString;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) Fail("no value", {}, 0, inHexString);

  ByteArray bytes;
  bytes.reserve(text.size() / 3 + 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(Delimiter, start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    bytes.push_back(ParsePiece(piece, bytes.size() + 1, inHexString));
    if (end == std::string_view::npos) break;
    start = end + Delimiter.size();
  }
  return bytes;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t n) {
  const auto& t = kCrcTables;
  unsigned crc = kInitial;
  for (; n >= 8; n -= 8, data += 8) {
    crc ^= static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
    crc = t[7][crc & 0xFFU] ^ t[6][crc >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
          t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; n > 0; --n, ++data) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFFU];
  return static_cast<std::uint16_t>(crc);
}

void GetCRC(const ByteArray& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
  const std::uint16_t crc = Crc16(Data.data(), Covered(Data, Nums));
  crcL = static_cast<std::uint8_t>(crc & 0xFFU);
  crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(const ByteArray& Data, std::int16_t Nums) {
  const std::size_t n = Covered(Data, Nums);
  if (n < 3) return false;
  const std::uint16_t crc = Crc16(Data.data(), n - 2);
  return Data[n - 2] == (crc & 0xFFU) && Data[n - 1] == (crc >> 8);
}

std::string GetHEXString(const ByteArray& bData) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bData.empty()) return {};
  // Filled in place: blanks everywhere, then two digits every third character.
  std::string text(bData.size() * 3 - 1, ' ');
  for (std::size_t i = 0; i < bData.size(); ++i) {
    text[3 * i] = kDigits[bData[i] >> 4];
    text[3 * i + 1] = kDigits[bData[i] & 0x0FU];
  }
  return text;
}

ByteArray MakeFrame(std::string_view HexCommand) {
  ByteArray frame = GetByteArrForHexString(HexCommand, " ");
  AppendCrc(frame);
  return frame;
}

void AppendCrc(ByteArray& frame) {
  const std::uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

}  // namespace tq70::Module1
