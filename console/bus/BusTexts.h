/*
 * Holds the bus window's fixed labels, column headings and status messages. Small functions fill
 * numbers into the messages through chained QString::arg calls. BusWindow reads these texts for
 * its controls, table headings, status line and message boxes.
 */
#pragma once
// The bus window's words (the window speaks Chinese), and the trend's words for more
// than one module.
#include <QString>
#include <QStringList>

namespace tq70::texts {

inline const QString kBusEntry = QStringLiteral("总线模块…");
inline const QString kBusTitle = QStringLiteral("总线模块");
inline const QString kBusFrom = QStringLiteral("站号从");
inline const QString kBusTo = QStringLiteral("到");
inline const QString kBusScan = QStringLiteral("扫描");
inline const QString kBusStop = QStringLiteral("停止");
inline const QString kBusShowFrames = QStringLiteral("报文写入监视窗口");
inline const QString kBusSource = QStringLiteral("源模块");
inline const QString kBusCopy = QStringLiteral("复制配置到所选模块…");
// Twelve headings: station, identifier, types, eight channels and the unanswered count.
// BusWindow's column constants index into this order, with the first temperature in column 3.
inline QStringList BusColumns() {
  return {QStringLiteral("站号"), QStringLiteral("标识"), QStringLiteral("类型"), QStringLiteral("CH1"),
          QStringLiteral("CH2"), QStringLiteral("CH3"), QStringLiteral("CH4"), QStringLiteral("CH5"),
          QStringLiteral("CH6"), QStringLiteral("CH7"), QStringLiteral("CH8"), QStringLiteral("无应答")};
}
inline const QString kBusNoAnswer = QStringLiteral("无应答");
// The message names the accepted range as 1 to 247 and requires that the start is not greater than
// the end.
inline const QString kBusBadRange = QStringLiteral("站号范围应为 1~247 且起始不大于结束: 未扫描");
inline QString BusScanning(int asked, int total, int found) {
  // The chained arg calls fill the placeholders in order: asked 12, total 247 and found 2 give
  // "12/247 station numbers, 2 modules found".
  return QStringLiteral("正在扫描: %1/%2 个站号，找到 %3 个模块").arg(asked).arg(total).arg(found);
}
inline QString BusScanDone(int found) { return QStringLiteral("扫描完成: 找到 %1 个模块").arg(found); }
inline QString BusScanStopped(int found) { return QStringLiteral("扫描已停止: 找到 %1 个模块").arg(found); }
inline const QString kBusScanInterrupted = QStringLiteral("串口已关闭或被占用: 扫描已中断");
inline const QString kBusSendFailed = QStringLiteral("发送失败: 已停止");
inline const QString kBusNoModules = QStringLiteral("列表中没有模块: 请先扫描");
inline QString BusPolling(int modules, int seconds) {
  return QStringLiteral("采集中: %1 个模块，每 %2 秒一轮").arg(modules).arg(seconds);
}
inline QString BusRoundMissed(int missed, int modules) {
  // Missed over modules for the round just counted, for example 1/3.
  return QStringLiteral("本轮 %1/%2 个模块无应答").arg(missed).arg(modules);
}
inline const QString kBusChooseTargets = QStringLiteral("请先选择源模块，再在列表中选择目标模块（不含源模块）");
inline QString BusCopyQuestion(int source, const QString& targets) {
  // The question says that sensor types and offsets are copied, that each module's station address
  // and communication settings stay, and that every write is read back. The \r\n breaks the line
  // in the message box.
  return QStringLiteral("将站 %1 的传感器类型和偏移值写入站 %2？\r\n各模块的站地址和通讯设置不变，每次写入都读回核对。")
      .arg(source)
      .arg(targets);
}
inline QString BusCopyStart(int source) { return QStringLiteral("正在读取站 %1 的配置…").arg(source); }
inline QString BusCopyTarget(int station) { return QStringLiteral("正在写入站 %1…").arg(station); }
inline QString BusCopyMatches(int station) { return QStringLiteral("站 %1: 配置已相同，未写入").arg(station); }
inline QString BusCopyDone(int station) { return QStringLiteral("站 %1: 已写入并核对").arg(station); }
inline QString BusCopyFailed(int station, const QString& why) { return QStringLiteral("站 %1: 失败: %2").arg(station).arg(why); }
inline const QString kBusCopyTitle = QStringLiteral("复制模块配置");
// Warns that at station 0 every module answers at once, so the replies collide.
inline const QString kBroadcastCollides =
    QStringLiteral("站地址为 0 时，总线上的每个模块都会同时应答，应答会互相冲突而无法读取。请填写一个模块的站号。");
// The trend
inline const QString kTrendStationBox = QStringLiteral("站地址框");
inline QString TrendStation(int station) { return QStringLiteral("站 %1").arg(station); }
inline const QString kTrendModule = QStringLiteral("模块");
inline const QString kTrendAllModules = QStringLiteral("记录所有模块");
inline const QString kTrendTypedRange = QStringLiteral("固定纵轴");
inline const QString kTrendRangeLow = QStringLiteral("下限");
inline const QString kTrendRangeHigh = QStringLiteral("上限");
inline const QString kTrendBadRange = QStringLiteral("纵轴范围应为两个数字且下限小于上限: 仍按自动范围显示");

}  // namespace tq70::texts
