/*
 * Holds the Chinese wording of line listening and capture saving as inline constants and small
 * formatting functions, so every window shares one copy. The order of each function's arguments
 * fixes where its values land in the text.
 */
#pragma once
// The words of the listening window, of the main window while it listens, and of saving
// a capture.
#include <QString>
#include <QStringList>

namespace tq70::texts {

inline const QString kListenEntry = QStringLiteral("线路监听…");
inline const QString kListenTitle = QStringLiteral("线路监听");
inline const QString kListenStart = QStringLiteral("开始监听");
inline const QString kListenStop = QStringLiteral("停止监听");
inline const QString kListenIdentify = QStringLiteral("自动识别");
inline const QString kSaveCapture = QStringLiteral("保存抓包…");
inline const QString kStopCapture = QStringLiteral("停止抓包");
inline const QString kListenRate = QStringLiteral("波特率");
inline const QString kListenParity = QStringLiteral("校验");
inline const QString kListenStop2 = QStringLiteral("停止位");
inline const QString kListenIdle = QStringLiteral("未监听。监听时本程序只收不发: 不发送请求, 不影响线路。");
inline const QString kListenBusy = QStringLiteral("串口正被其他任务使用, 无法监听");
inline const QString kListenRefused = QStringLiteral("串口不接受这些设置, 无法监听");
inline const QString kListenPortFailed = QStringLiteral("串口停止工作, 监听结束");
inline const QString kListenPortClosed = QStringLiteral("串口已关闭, 监听结束");
// Why the window's sending controls are off while it listens.
inline const QString kNotWhileListening = QStringLiteral("线路监听中: 本程序只收不发, 发送已停用。请先停止监听。");
inline const QString kCaptureFilter = QStringLiteral("抓包文件 (*.pcapng)");

// The order of these headers must match the order in which ListenWindow::Refresh builds each row's
// cells, and the window takes its column count from this list's size.
inline QStringList ListenColumns() {
  return {QStringLiteral("站地址"),         QStringLiteral("最新值 (距今)"), QStringLiteral("请求/分钟"),
          QStringLiteral("应答 中位/最长 ms"), QStringLiteral("超时"),          QStringLiteral("CRC 错误"),
          QStringLiteral("异常")};
}

// The chained arg calls fill %1 to %5 in turn, and the counts are qulonglong so 64-bit totals
// print without narrowing.
inline QString Listening(const QString& line, qulonglong frames, qulonglong crcFailed, qulonglong orphans,
                         qulonglong noFrameBytes) {
  return QStringLiteral("监听中 %1: %2 帧, CRC 错误 %3, 无请求的应答 %4, 非帧字节 %5")
      .arg(line)
      .arg(frames)
      .arg(crcFailed)
      .arg(orphans)
      .arg(noFrameBytes);
}
inline QString ListenStarted(const QString& port, const QString& line) {
  // The two-string arg overload replaces %1 and %2 in one pass, so a port name that itself
  // contains %2 is not substituted a second time.
  return QStringLiteral("线路监听开始: %1 %2 (只收不发)").arg(port, line);
}
inline QString ListenEnded(const QString& port) { return QStringLiteral("线路监听结束: %1").arg(port); }
inline QString Identifying(const QString& line, int tried, int total) {
  // tried is 1-based, and the window passes 1 for the first candidate.
  return QStringLiteral("自动识别: 正在试 %1 (%2/%3), 只收不发").arg(line).arg(tried).arg(total);
}
inline QString Identified(const QString& line) { return QStringLiteral("自动识别: 线路为 %1").arg(line); }
inline const QString kNotIdentified = QStringLiteral("自动识别: 没有一种速率和校验下的帧能通过 CRC, 设置未变");
inline QString CaptureSaved(const QString& path) { return QStringLiteral("抓包保存到 %1, 之后的帧继续写入").arg(path); }
inline QString CaptureFailed(const QString& path, const QString& why) {
  return QStringLiteral("无法写入抓包文件 %1: %2").arg(path, why);
}
// The stamp comes from SaveCapture in year-to-second order, so the names sort by time.
inline QString CaptureFileName(const QString& stamp) { return QStringLiteral("tq70-%1.pcapng").arg(stamp); }

}  // namespace tq70::texts
