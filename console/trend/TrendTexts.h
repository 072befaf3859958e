/*
 * Holds the Chinese texts of the tools menu entry and the trend window: control captions, axis
 * titles, status lines and recording messages. Fixed texts are QString constants. Texts that carry
 * a value are small functions that fill their %1..%3 placeholders with QString::arg.
 */
#pragma once
// The texts of the tools menu and the trend window (beside console/Texts.h).
#include <QString>

namespace tq70::texts {

inline const QString kTools = QStringLiteral("工具");
inline const QString kTrendEntry = QStringLiteral("温度趋势…");
inline const QString kTrendTitle = QStringLiteral("温度趋势");

inline const QString kTrendStart = QStringLiteral("开始采集");
inline const QString kTrendStop = QStringLiteral("停止采集");
inline const QString kTrendInterval = QStringLiteral("间隔");
inline const QString kTrendSpan = QStringLiteral("显示");
// The span box lists these in this order, and TrendWindow::Redraw uses the chosen index, clamped
// to 0..3, to look up its span table. The number of entries and their order must stay in step with
// that table.
inline QStringList TrendSpans() {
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
inline const QString kTrendNever = QStringLiteral("—");

// The count comes from TrendPoller::Missed, which is every unanswered poll since the poller was
// made, not only the misses in a row.
inline QString Missed(int n) { return QStringLiteral("无应答 %1 次").arg(n); }

// Status lines
inline const QString kTrendIdle = QStringLiteral("未采集");
inline QString TrendPolling(int seconds) { return QStringLiteral("采集中，每 %1 秒一次").arg(seconds); }
inline const QString kTrendPortClosedStart = QStringLiteral("串口未打开: 请先打开串口，再开始采集");
inline const QString kTrendBadStation = QStringLiteral("站地址中不是 0~247 的数字: 采集未开始");
inline const QString kTrendStopped = QStringLiteral("采集已停止");
inline const QString kTrendPortClosed = QStringLiteral("串口已关闭: 采集已停止，图和记录保留");
inline const QString kTrendPortLost = QStringLiteral("串口已断开: 采集已停止，图和记录保留");
inline const QString kTrendDetecting = QStringLiteral("开始自动查找: 采集已停止，图和记录保留");
// TrendWindow::Take shows this instead of the polling line while the poller is Silent, passing the
// misses in a row. The next poll that leaves it not silent brings the polling line back.
inline QString TrendSilent(int n) {
  return QStringLiteral("模块无应答 (连续 %1 次): 请检查接线、站地址和串口设置；应答恢复后自动继续").arg(n);
}

// Recording
inline const QString kTrendChooseCsv = QStringLiteral("记录到文件");
inline const QString kTrendCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
inline const QString kTrendChoosePng = QStringLiteral("保存图片");
inline const QString kTrendPngFilter = QStringLiteral("PNG 图片 (*.png)");
inline QString TrendReplace(const QString& path) {
  return QStringLiteral("文件 %1 已存在。\r\n替换它吗? 原有内容将被删除。").arg(path);
}
inline QString TrendOpenFailed(const QString& path, const QString& why) {
  return QStringLiteral("无法写入文件 %1: %2").arg(path, why);
}
inline QString TrendWriteFailed(const QString& path, const QString& why, int rows) {
  // There are two arg calls: the first fills %1 and %2 with the path and the reason, the second
  // fills %3 with the row count.
  return QStringLiteral("写入文件 %1 失败: %2。记录已停止，已写入的 %3 行保留；采集继续。").arg(path, why).arg(rows);
}
inline QString TrendRecording(const QString& path, int rows) {
  return QStringLiteral("记录到 %1: %2 行").arg(path).arg(rows);
}
inline QString TrendRecorded(const QString& path, int rows) {
  return QStringLiteral("已记录到 %1: %2 行 (已关闭)").arg(path).arg(rows);
}
inline QString TrendPngFailed(const QString& path) { return QStringLiteral("无法保存图片 %1").arg(path); }

}  // namespace tq70::texts
