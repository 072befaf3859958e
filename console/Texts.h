/*
 * Holds the console's wording as inline constants and small formatters that build messages with
 * QString::arg. Each constant is an inline variable, so all translation units share one object,
 * built once when the program starts. The lists for the window's choice boxes are built from the
 * module library's and the line's tables, one entry per table entry in table order, so an entry's
 * index is its index in that table. Texts meant for the monitor put CR LF between lines, the
 * separator the monitor's lines use.
 */
#pragma once
// Every text the console shows, in one place.
#include <cstdint>

#include <QString>
#include <QStringList>

#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"
#include "serial/LineCodes.h"

namespace tq70::texts {

inline const QString kProgramTitle = QStringLiteral("温度测试仪数据读");
inline const QString kCaptionStart = QStringLiteral("TQ70 热电偶型 调试软件 ");
inline const QString kTitleLabel = QStringLiteral("TQ70 调试软件");

inline const QString kFramePort = QStringLiteral("通迅口");
inline const QString kFrameStation = QStringLiteral("站地址");
inline const QString kFrameTemps = QStringLiteral("实时温度(℃)");
inline const QString kFrameOffsets = QStringLiteral("偏移值设置");
inline const QString kFrameTypes = QStringLiteral("传感器类型设置");
inline const QString kFrameStationAddr = QStringLiteral("站地址设置");
inline const QString kFrameBaud = QStringLiteral("波特率");
inline const QString kFrameModuleTemp = QStringLiteral("模块温度");
inline const QString kFrameStop = QStringLiteral("停止位");
inline const QString kFrameParity = QStringLiteral("校验");

inline const QString kSet = QStringLiteral("设置");
inline const QString kRead = QStringLiteral("读取");
inline const QString kSetAll = QStringLiteral("设置所有");
inline const QString kReadAll = QStringLiteral("读取所有");
inline const QString kOpen = QStringLiteral("打开");
inline const QString kClose = QStringLiteral("关闭");
inline const QString kAutoDetect = QStringLiteral("自动查找");
inline const QString kRestart = QStringLiteral("重启模块");
inline const QString kChoosePrompt = QStringLiteral("请选择");

inline const QString kNo43000 = QStringLiteral("不支持43000");
// The PC's serial side offers no 1.5 stop bits; kStopHint points to 2.0 stop bits for testing
// instead.
inline const QString kPcStopBitHint = QStringLiteral("PC端停止位不支持1.5位");
inline const QString kParityHint = QStringLiteral("校验");
inline const QString kCloseFirstHint = QStringLiteral("请先关闭串口");
// The hint names 0 as broadcast; StationBecomes likewise adds an all-modules note when the station
// sent is 0.
inline const QString kStationHint = QStringLiteral("需要配置的设备的站地址，广播请用0");
inline const QString kOffsetHint = QStringLiteral("设置范围为(-12.8~12.7)");
inline const QString kOffsetPanelHint = QStringLiteral("(-12.8-12.7)");
inline const QString kRandomIdHint = QStringLiteral("随机ID，会重复");
inline const QString kStopHint = QStringLiteral("PC端不支持1.5，可使用2.0停止位测试");

// Its lines are separated and ended by CR LF, so the next monitor entry starts on a fresh line.
inline const QString kMonitorStart = QStringLiteral(
    "本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n8种热电偶类型可选择，\r\n"
    "正负温测量，温度精确到一位小数点\r\n");

// Messages
inline const QString kPortNotOpen = QStringLiteral("串口未打开!");
inline const QString kNoPortFound = QStringLiteral("未发现串口!");
inline const QString kWarningTitle = QStringLiteral("警告");
// Ends with CR LF so whatever is appended after it starts on its own line.
inline const QString kChooseFirst = QStringLiteral("请先选择\r\n");
inline const QString kFault = QStringLiteral("错误");

// Monitor entries
inline const QString kSendLabel = QStringLiteral("发送: ");
inline const QString kRecvLabel = QStringLiteral("接收: ");
inline const QString kSettingsNotSaved = QStringLiteral("无法保存串口设置");
// Takes the send label's place when a frame was not written in full, so the monitor never shows
// such a frame as sent.
inline const QString kSendFailedLabel = QStringLiteral("发送失败: ");
// A take that answers no request, on one line with its bytes.
inline const QString kInvalidTake = QStringLiteral("收到无效数据: ");
// A frame in the monitor: its label on one line, its bytes on the next.
inline QString FrameLine(const QString& label, const QString& hex) { return label + "\r\n" + hex; }

// The module refused a request (a Modbus exception reply).
inline QString ExceptionName(int code) {
  // A linear search of the module library's exception table: the first entry with the code wins,
  // and its name is read as UTF-8.
  for (const auto& name : Module1::kExceptionNames)
    if (name.code == code) return QString::fromUtf8(name.chinese);
  // An unknown code gives an empty string, which Refused takes as no name to add.
  return {};
}
inline QString Refused(int function, int exception) {
  const QString name = ExceptionName(exception);
  // Both numbers are written in base 16, padded with a leading zero to at least two digits, and
  // toUpper capitalises the hex letters (over the whole text, the name included); e.g. function 16
  // and exception 11 give 10 and 0B. The third marker is empty, or a space and the name when the
  // table has one.
  return QStringLiteral("模块拒绝了请求: 功能码 %1, 异常码 %2%3")
      .arg(function, 2, 16, QLatin1Char('0'))
      .arg(exception, 2, 16, QLatin1Char('0'))
      .arg(name.isEmpty() ? QString() : " " + name)
      .toUpper();
}

inline QString PortLost(int port) {
  // RequestEngine raises this at most once per opening, until PortOpened clears its flag; the text
  // asks for a close and a reopen.
  return QStringLiteral("COM%1 已断开: 请检查连接，然后关闭并重新打开串口").arg(port);
}
// The reason follows the port after a single space, with no label of its own.
inline QString PortNotUsable(int port, const QString& why) { return QStringLiteral("COM%1 %2").arg(port).arg(why); }
// The port number fills %1 first; the next arg() call fills %2 with the reason, the last text
// inserted.
inline QString OpenFailed(int port, const QString& why) { return QStringLiteral("打开 COM%1 失败: %2").arg(port).arg(why); }
inline QString RateNotSupported(int port, int rate) {
  return QStringLiteral("打开 COM%1 失败: 不支持 %2 波特率").arg(port).arg(rate);
}
inline QString SettingsUnreadable(const QString& path) {
  // Inserts the settings file's path and says the serial settings will not be saved.
  return QStringLiteral("无法读取设置文件 %1: 串口设置不会保存").arg(path);
}
inline QString SettingsNotText(const QString& path) {
  // Gives the reason saving is abandoned: the file holds text that is not UTF-8, and writing would
  // damage it.
  return QStringLiteral("设置文件 %1 含有不是 UTF-8 文字的内容: 为不损坏它，串口设置不会保存").arg(path);
}
inline QString BadPortsEntry(const QString& entry) {
  return QStringLiteral("设置文件 [Ports] 中的 %1 无效: 应为 COM1~COM100=设备路径、tcp://主机:端口 或 rfc2217://主机:端口").arg(entry);
}

// A network port carried as a raw stream: the server keeps its own line settings.
inline QString RawTcpPort(int port) {
  // A raw TCP stream leaves the line settings with the server, so this warns that the panel's
  // rate, parity and stop bits do not reach it.
  return QStringLiteral("COM%1 是 TCP 直通端口: 波特率、校验和停止位由串口服务器决定，本面板的设置不会送到服务器")
      .arg(port);
}
inline QString RawTcpDetection(int port) {
  // Over such a port, detection can only confirm whether the module answers at the server's
  // settings.
  return QStringLiteral("COM%1 是 TCP 直通端口: 自动查找只能确认模块在服务器的设置下是否应答").arg(port);
}

// A number typed into a box that cannot go into a request.
inline QString NotANumber(const QString& box) { return QStringLiteral("%1 中不是有效的数字，命令未发送。").arg(box); }
// Like NotANumber, it names the box by its label and ends by saying the command was not sent.
inline QString OutOfRange(const QString& box) { return QStringLiteral("%1 的数值超出范围，命令未发送。").arg(box); }
// Type lists that show 请选择: what would go out is no sensor type.
inline QString NoTypeChosen(const QStringList& channels) {
  // The channel names are joined with the Chinese enumeration comma, e.g. {"1", "3"} gives 1、3, so
  // every unchosen list goes into one message.
  return QStringLiteral("传感器类型设置 %1 未选择类型，命令未发送。").arg(channels.join(QStringLiteral("、")));
}

// "0~247": the stations a request may go to.
inline QString RequestStations() { return QString::fromStdString(Module1::RequestStationRange("~")); }

// A station number that becomes another before it is sent.
inline QString StationBecomes(const QString& typed, int sent) {
  // One arg() call: typed text holding "%2" must not be filled in.
  return (QStringLiteral("站地址 %1 不在 ") + RequestStations() + QStringLiteral(" 之内，将按 %1 → %2%3 发送。\r\n仍要发送吗?"))
      .arg(typed, QString::number(sent), sent == 0 ? QStringLiteral(", 所有模块") : QString());
}
inline QString AddressBecomes(const QString& typed, int becomes) {
  // Checked against the range a module's own address may take (ModuleStationRange), not the
  // request range StationBecomes uses; both markers are filled in one arg() call, so typed text
  // holding "%2" stays as typed.
  return (QStringLiteral("站地址设置 %1 不在 ") + QString::fromStdString(Module1::ModuleStationRange("~")) +
          QStringLiteral(" 之内，模块将收到 %1 → %2。\r\n仍要发送吗?"))
      .arg(typed, QString::number(becomes));
}
inline const QString kDetectionRunning = QStringLiteral("正在自动查找，请等查找完成后再打开串口");

// Detection
inline QString DetectStarted(int port, int rate) {
  // Writes COM-%1 with a dash, unlike the COM%1 of the other port messages.
  return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}
inline QString DetectEnded(int port, int rate, bool ok) {
  // ok picks the words for normal communication, otherwise the words for a timeout, as the third
  // marker.
  return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
      .arg(port)
      .arg(rate)
      .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}
// Ends with CR LF and four spaces, so text appended after it starts indented on the next line.
inline const QString kDetectReceived = QStringLiteral("收到: \r\n    ");
inline const QString kDetectDone = QStringLiteral("检测完成!");

// The splash
inline const QString kSplashFrame = QStringLiteral("版权信息");
inline const QString kSplashTitleStart = QStringLiteral("TQ70 温度变送模块调试软件 ");

inline QStringList SensorTypes() {
  QStringList types;
  // Each letter becomes a one-character entry, in the table's order.
  for (char letter : Module1::kSensorTypeLetters) types << QString(QChar::fromLatin1(letter));
  return types;
}
inline QStringList PortRates() {
  QStringList rates;
  // The rates the PC side offers, as decimal text, in line::kPanelRates order.
  for (std::int32_t rate : line::kPanelRates) rates << QString::number(rate);
  return rates;
}
inline QStringList ModuleRates() {
  QStringList rates;
  // A zero in the module's rate table becomes the not-supported word instead of "0" and keeps its
  // place, so later rates keep their indexes.
  for (std::int32_t rate : Module1::kModuleBaudRates) rates << (rate == 0 ? QStringLiteral("不支持") : QString::number(rate));
  return rates;
}
inline QStringList ModuleStopBits() {
  QStringList names;
  // The names are read as Latin-1, one entry per name in table order; ModuleParities does the same
  // for the parity names.
  for (const char* name : Module1::kModuleStopBitNames) names << QString::fromLatin1(name);
  return names;
}
inline QStringList ModuleParities() {
  QStringList names;
  for (const char* name : Module1::kModuleParityNames) names << QString::fromLatin1(name);
  return names;
}

// The tools menu and the trend window
inline const QString kTools = QStringLiteral("工具");
inline const QString kTrendEntry = QStringLiteral("温度趋势…");
inline const QString kTrendTitle = QStringLiteral("温度趋势");

inline const QString kTrendStart = QStringLiteral("开始采集");
inline const QString kTrendStop = QStringLiteral("停止采集");
inline const QString kTrendInterval = QStringLiteral("间隔");
inline const QString kTrendSpan = QStringLiteral("显示");
inline QStringList TrendSpans() {
  // Four span choices from shortest to longest; the last shows everything collected.
  return {QStringLiteral("1 分钟"), QStringLiteral("10 分钟"), QStringLiteral("1 小时"), QStringLiteral("全部")};
}
inline QString Seconds(int s) { return QStringLiteral("%1 秒").arg(s); }
inline const QString kTrendPause = QStringLiteral("暂停显示");
inline const QString kTrendShowFrames = QStringLiteral("采集帧写入监视窗口");
inline const QString kTrendSavePng = QStringLiteral("保存图片…");
inline const QString kTrendRecord = QStringLiteral("记录到文件…");
inline const QString kTrendStopRecord = QStringLiteral("停止记录");
inline const QString kTrendAxisTime = QStringLiteral("时间");
inline const QString kTrendAxisDegrees = QStringLiteral("温度 (°C)");
inline const QString kTrendLastGood = QStringLiteral("最后应答: ");
// A dash, shown after the last-answer label before any answer has come.
inline const QString kTrendNever = QStringLiteral("—");

inline QString Missed(int n) { return QStringLiteral("无应答 %1 次").arg(n); }

// Status lines
inline const QString kTrendIdle = QStringLiteral("未采集");
// seconds is the polling interval in whole seconds.
inline QString TrendPolling(int seconds) { return QStringLiteral("采集中，每 %1 秒一次").arg(seconds); }
inline const QString kTrendPortClosedStart = QStringLiteral("串口未打开: 请先打开串口，再开始采集");
// Built once at start-up from RequestStations, so it names the same range the requests keep to.
inline const QString kTrendBadStation = QStringLiteral("站地址中不是 ") + RequestStations() + QStringLiteral(" 的数字: 采集未开始");
inline const QString kTrendStopped = QStringLiteral("采集已停止");
// This and the next three stop reasons all say that the chart and the recording are kept.
inline const QString kTrendPortClosed = QStringLiteral("串口已关闭: 采集已停止，图和记录保留");
inline const QString kTrendPortLost = QStringLiteral("串口已断开: 采集已停止，图和记录保留");
inline const QString kTrendDetecting = QStringLiteral("开始自动查找: 采集已停止，图和记录保留");
inline const QString kTrendSendFailed = QStringLiteral("发送失败: 采集已停止，图和记录保留");
inline QString TrendSilent(int n) {
  // n is the run of consecutive misses; the text says polling carries on by itself once answers
  // return.
  return QStringLiteral("模块无应答 (连续 %1 次): 请检查接线、站地址和串口设置；应答恢复后自动继续").arg(n);
}

// Recording
inline const QString kTrendChooseCsv = QStringLiteral("记录到文件");
inline const QString kTrendCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
inline const QString kTrendChoosePng = QStringLiteral("保存图片");
inline const QString kTrendPngFilter = QStringLiteral("PNG 图片 (*.png)");
// CR LF puts the replace question on its own line below the path.
inline QString ReplaceFileQuestion(const QString& path) {
  return QStringLiteral("文件 %1 已存在。\r\n替换它吗? 原有内容将被删除。").arg(path);
}
inline QString CannotWrite(const QString& path, const QString& why) {
  // Path and reason fill %1 and %2 in one arg() call.
  return QStringLiteral("无法写入文件 %1: %2").arg(path, why);
}
inline QString TrendWriteFailed(const QString& path, const QString& why, int rows) {
  // Path and reason fill %1 and %2 first, then rows fills the remaining marker; the text says the
  // rows written so far are kept and polling goes on.
  return QStringLiteral("写入文件 %1 失败: %2。记录已停止，已写入的 %3 行保留；采集继续。").arg(path, why).arg(rows);
}
inline QString TrendFileGone(const QString& path) {
  // TrendRecordGone below words the same event with the stop first and leaves out that polling
  // goes on.
  return QStringLiteral("文件 %1 已被删除或移走: 记录已停止；采集继续。").arg(path);
}
inline QString TrendRecordGone(const QString& path) {
  return QStringLiteral("记录已停止: 文件 %1 已被删除或移走").arg(path);
}
inline QString TrendRecording(const QString& path, int rows) {
  // The running form while the file is open; TrendRecorded is the closing form, and both show the
  // row count.
  return QStringLiteral("记录到 %1: %2 行").arg(path).arg(rows);
}
inline QString TrendRecorded(const QString& path, int rows) {
  return QStringLiteral("已记录到 %1: %2 行 (已关闭)").arg(path).arg(rows);
}
inline QString TrendPngFailed(const QString& path) { return QStringLiteral("无法保存图片 %1").arg(path); }

// Module profiles (tools menu)
inline const QString kSaveProfileEntry = QStringLiteral("保存模块配置…");
inline const QString kApplyProfileEntry = QStringLiteral("写入模块配置…");
inline const QString kSaveProfileTitle = QStringLiteral("保存模块配置");
inline const QString kApplyProfileTitle = QStringLiteral("写入模块配置");
// Two filters separated by ";;", as Qt's file dialogs expect: profile JSON files first, then all
// files.
inline const QString kProfileFilter = QStringLiteral("模块配置文件 (*.json);;所有文件 (*)");
inline const QString kProfileWhileDetecting = QStringLiteral("正在自动查找，请等查找完成后再读写模块配置");
inline const QString kProfileBadStation = QStringLiteral("站地址中不是 ") + RequestStations() + QStringLiteral(" 的数字: 未发送任何命令");
inline const QString kProfileReading = QStringLiteral("正在读取模块配置…");
inline const QString kProfileWriting = QStringLiteral("正在写入模块配置…");
inline QString ProfileFileName(int station, const QString& stamp) {
  // Station, then stamp, in chained calls: e.g. station 5 and stamp "A" give tq70-站地址5-A.json.
  return QStringLiteral("tq70-站地址%1-%2.json").arg(station).arg(stamp);
}
inline QString ProfileReadFailed(const QString& why) { return QStringLiteral("读取模块配置失败: %1").arg(why); }
inline QString ProfileSaved(const QString& path, int station) {
  // The station fills %1 first, then the path fills %2.
  return QStringLiteral("站地址 %1 的模块配置已保存到 %2").arg(station).arg(path);
}
inline QString CannotRead(const QString& path, const QString& why) {
  return QStringLiteral("无法读取文件 %1: %2").arg(path, why);
}
inline QString ProfileProblems(const QString& path, const QString& problems) {
  return QStringLiteral("配置文件 %1 有误，未发送任何命令:\r\n%2").arg(path, problems);
}
// more is the number of problems left out of the shown list.
inline QString ProfileMoreProblems(int more) { return QStringLiteral("…另有 %1 处").arg(more); }
inline const QString kProfileAlreadyMatches = QStringLiteral("模块已与配置文件一致，未写入任何内容");
inline QString ProfileChange(const QString& what, const QString& from, const QString& to) {
  // One line per changed setting (what, old value, new value), filled in one arg() call.
  return QStringLiteral("%1: %2 → %3").arg(what, from, to);
}
inline QString ProfileConfirm(const QString& path, int station, const QString& changes, bool restart) {
  // One arg() call: a path holding "%2" must not be filled in.
  return QStringLiteral("按配置文件 %1 写入站地址 %2 的模块:\r\n%3\r\n%4每项写入后回读核对。确定写入吗?")
      .arg(path, QString::number(station), changes,
           restart ? QStringLiteral("写入后重启模块，按新设置核对；") : QString());
}
inline QString ProfileStepDone(const QString& what) { return QStringLiteral("已完成: %1").arg(what); }
inline QString ProfileStepFailed(const QString& what) { return QStringLiteral("失败: %1").arg(what); }
// The three step results differ only in their leading word: done, failed or not sent.
inline QString ProfileStepNotSent(const QString& what) { return QStringLiteral("未发送: %1").arg(what); }
// "未知: 可能已写入: 波特率": the state's words come from the module library.
inline QString ProfileStepUnknown(const QString& state, const QString& what) {
  return QStringLiteral("%1: %2").arg(state, what);
}
inline QString ProfilePlanRefused(const QString& path, const QString& why) {
  // The reason follows on its own line after CR LF; the text says nothing was written.
  return QStringLiteral("配置文件 %1 无法写入模块，未写入任何内容:\r\n%2").arg(path, why);
}
inline const QString kProfileApplied = QStringLiteral("模块已与配置文件一致 (每项均已回读核对)");
inline QString ProfileApplyFailed(const QString& why, const QString& steps) {
  // The steps, when there are any, follow on their own line after CR LF; empty steps leave the
  // failure line alone.
  return (QStringLiteral("写入模块配置失败: %1").arg(why) + (steps.isEmpty() ? QString() : "\r\n" + steps));
}
inline QString WindowFollows(int rate, const QString& parity, const QString& stop) {
  // rate fills %1, then parity and stop fill %2 and %3 in one call; it says the window's port now
  // runs at the new settings, where WindowCannotFollow asks the operator to choose them and
  // reopen.
  return QStringLiteral("模块已按新设置重启: 本窗口的串口已改为 %1 波特率, 校验 %2, 停止位 %3").arg(rate).arg(parity, stop);
}
inline QString WindowCannotFollow(int rate, const QString& parity, const QString& stop) {
  return QStringLiteral("模块已按新设置重启 (%1 波特率, 校验 %2, 停止位 %3): 请在通迅口中选择这些设置后重新打开串口")
      .arg(rate)
      .arg(parity, stop);
}
// Says the module's station changed and the station box was changed to match.
inline QString StationFollows(int station) { return QStringLiteral("模块的站地址已改为 %1: 站地址框已随之更改").arg(station); }

}  // namespace tq70::texts
