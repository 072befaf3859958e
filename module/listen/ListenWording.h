#pragma once
// What listening says, in the language of the face: tq70ctl English, the window Chinese.
// A frame as the monitor shows it (time to the millisecond, station, direction, hex), an
// exchange in the module's terms, a station's row.
#include <cstdint>
#include <string>

#include "core/Language.h"
#include "module/listen/Pairer.h"
#include "module/listen/StationTable.h"
#include "serial/SerialLine.h"

namespace tq70::listen {

// "12:00:01.234" in local time.
std::string ClockText(std::int64_t wallUs);
// "2024-05-01T12:00:01.234+08:00".
std::string StampText(std::int64_t wallUs);

// "请求" / "request", "应答" / "reply", "无请求的应答" / "reply without request",
// "CRC 错误" / "CRC failed", "非帧字节" / "not a frame".
std::string RoleName(FrameRole role, Language language);
// "12:00:01.234 站 1 请求 01 03 00 28 00 08 C4 04"; bytes that are no frame have no station.
std::string FrameLine(const RoledFrame& frame, std::int64_t wallUs, Language language);

// "读 40-47" / "read 40-47", "写 502" / "write 502", "功能 05" / "function 05".
std::string RequestName(const Exchange& exchange, Language language);
// What became of the request: "应答 38 ms", "超时", "异常 02 非法数据地址", "应答 CRC 错误".
std::string OutcomeText(const Exchange& exchange, Language language);
// "12:00:01.234 站 1 读 40-47: CH1 温度 25.0, ..., 应答 38 ms"; a write as
// "站 1 写 502: CH3 偏移 → 0.5, 应答 12 ms".
std::string ExchangeLine(const Exchange& exchange, std::int64_t wallUs, Language language);

// A station's last values, each with its age at nowUs: "CH1 温度 25.0, CH2 温度 错误 (2 s)".
std::string ValuesText(const StationRow& row, std::int64_t nowUs, Language language);
// A line's settings as people write them: "9600 8N1", "19200 8E1".
std::string LineText(const SerialLine& line);
// A reply time in milliseconds as the table shows it: "38", "1.5".
std::string MsText(double ms);

}  // namespace tq70::listen
