/*
 * Holds the Chinese wording of the commissioning windows: offset calibration, the commissioning
 * record and batch commissioning. Fixed texts are inline QString constants, so every file that
 * includes this header shares one object per name. Texts that carry values are small functions
 * that fill the %1, %2, ... placeholders through QString::arg, in the order the calls are chained.
 * CalStateName turns a channel's calibration state into the word shown in the result column.
 */
#pragma once
// The words of the commissioning windows (offset calibration, the record): Chinese, as
// the window speaks.
#include <QString>

#include "module/Calibration.h"

namespace tq70::texts {

// Offset calibration
inline const QString kCalibrationEntry = QStringLiteral("偏移校准…");
inline const QString kCalibrationTitle = QStringLiteral("偏移校准");
inline const QString kCalReference = QStringLiteral("参考温度 (°C)");
inline const QString kCalReferenceHint = QStringLiteral("每个通道可另填参考温度，空着则用上面的值");
inline const QString kCalSamples = QStringLiteral("读数次数 (每秒一次)");
inline const QString kCalMaxSpread = QStringLiteral("最大波动 (°C)");
inline const QString kCalStart = QStringLiteral("开始读取");
inline const QString kCalWrite = QStringLiteral("写入建议偏移");
inline const QString kCalCancel = QStringLiteral("取消");
inline const QString kCalChannel = QStringLiteral("通道");
inline const QString kCalChannelReference = QStringLiteral("参考温度");
inline const QString kCalMean = QStringLiteral("平均值");
inline const QString kCalSpread = QStringLiteral("波动");
inline const QString kCalOffsetBefore = QStringLiteral("当前偏移");
inline const QString kCalProposed = QStringLiteral("建议偏移");
inline const QString kCalOffsetAfter = QStringLiteral("写入后偏移");
inline const QString kCalResidual = QStringLiteral("残差");
inline const QString kCalState = QStringLiteral("结果");

inline const QString kCalRecordDetails = QStringLiteral("参考仪器与允差 (记入调试记录)");
inline const QString kCalIdle = QStringLiteral("勾选参考中的通道，填入参考温度，然后开始读取");
inline const QString kCalReadingOffsets = QStringLiteral("偏移校准: 正在读取模块的偏移值…");
inline const QString kCalWriting = QStringLiteral("偏移校准: 正在写入建议偏移…");
// The two numbers fill %1 and %2 in order, so CalReading(3, 10) reads 读取中: 3/10; CalChecking is
// built the same way for the reads after the write.
inline QString CalReading(int reading, int of) { return QStringLiteral("读取中: %1/%2").arg(reading).arg(of); }
inline QString CalChecking(int reading, int of) { return QStringLiteral("写入后复查: %1/%2").arg(reading).arg(of); }
inline const QString kCalProposedReady = QStringLiteral("建议偏移已算出: 按“写入建议偏移”写入模块，或取消");
inline const QString kCalNothingToWrite = QStringLiteral("没有需要写入的通道");
inline const QString kCalVerified = QStringLiteral("校准完成: 所选通道与参考温度相差均在 0.1 °C 以内");
inline const QString kCalNotVerified = QStringLiteral("校准结束: 有通道未能校准或与参考温度相差超过 0.1 °C");
inline const QString kCalCancelled = QStringLiteral("已取消: 未再写入任何值");
inline const QString kCalNoChannel = QStringLiteral("请至少勾选一个通道");
// `where` names the box at fault and comes before the colon. The -270~1800 range is only wording
// here; the check that uses it is made elsewhere.
inline QString CalBadReference(const QString& where) {
  return QStringLiteral("%1: 请填入 -270~1800 之间的温度").arg(where);
}
inline const QString kCalBadSpread = QStringLiteral("最大波动: 请填入 0~100 之间的温度差");
inline QString CalReadFailed(const QString& why) { return QStringLiteral("读取模块失败: %1").arg(why); }
inline QString CalWriteFailed(const QString& why) { return QStringLiteral("写入偏移值失败: %1").arg(why); }
// `n` is the count of unanswered requests in a row that ended the run, e.g. CalSilent(3) gives 连续
// 3 次.
inline QString CalSilent(int n) { return QStringLiteral("模块无应答 (连续 %1 次): 校准已中止，未再写入任何值").arg(n); }
inline const QString kCalPortClosed = QStringLiteral("串口已关闭或断开: 校准已中止，未再写入任何值");
inline const QString kCalStationChanged = QStringLiteral("站地址已改变: 请重新开始读取");
inline QString CalStation(int station) { return QStringLiteral("站地址 %1").arg(station); }

// Maps each calibration state to the text of its result cell. NotChosen gives an empty string, so
// a channel left out of the run shows a blank cell.
inline QString CalStateName(const module::ChannelCalibration& c) {
  switch (c.state) {
    case module::CalibrationState::Written: return QStringLiteral("写入");
    case module::CalibrationState::Unchanged: return QStringLiteral("无需更改");
    case module::CalibrationState::Fault: return QStringLiteral("传感器故障: 不写入");
    case module::CalibrationState::Unsettled: return QStringLiteral("波动过大 (未稳定): 不写入");
    case module::CalibrationState::OutOfRange:
      // The OutOfRange case dereferences `needed`, so a channel in that state must carry a value.
      // The value is divided by 10 and shown with one decimal, so a needed value of -150 shows as
      // -15.0.
      return QStringLiteral("需要偏移 %1, 超出 -12.8~12.7: 不写入").arg(*c.needed / 10.0, 0, 'f', 1);
    case module::CalibrationState::NotChosen: return QString();
  }
  // Reached only when the state holds a value outside the named cases; the cell is then left
  // blank.
  return QString();
}

// The commissioning record
inline const QString kRecordEntry = QStringLiteral("调试记录…");
inline const QString kRecordTitle = QStringLiteral("调试记录");
inline const QString kRecordOperator = QStringLiteral("调试人员");
inline const QString kRecordNote = QStringLiteral("现场 / 备注");
inline const QString kRecordKind = QStringLiteral("参考类型");
inline const QString kRecordKindNotSaid = QStringLiteral("(未填)");
inline const QString kRecordReferenceName = QStringLiteral("参考仪器");
inline const QString kRecordReferenceSerial = QStringLiteral("序列号");
inline const QString kRecordReferenceDue = QStringLiteral("校准有效期至");
inline const QString kRecordUncertainty = QStringLiteral("不确定度 (± °C)");
inline const QString kRecordTolerance = QStringLiteral("允差");
inline const QString kRecordFixedTolerance = QStringLiteral("固定值 (± °C)");
inline const QString kRecordBadDue = QStringLiteral("校准有效期至: 请按 YYYY-MM-DD 填写日期，或空着");
inline const QString kRecordBadUncertainty = QStringLiteral("不确定度: 请填入 0~100 之间的温度差，或空着");
inline const QString kRecordBadTolerance = QStringLiteral("允差: 固定值请填入 0.01~100 之间的温度差");
inline const QString kRecordSave = QStringLiteral("读取模块并保存记录…");
inline const QString kRecordReading = QStringLiteral("调试记录: 正在读取模块…");
inline const QString kRecordFilter = QStringLiteral("PDF 文件 (*.pdf)");
inline const QString kRecordIdle = QStringLiteral("记录保存为 PDF，同名 JSON 文件在旁");
// Station and id fill %1 and %2, and the stamp is inserted as given. RecordFileName(3, 1234,
// stamp) gives tq70-调试记录-站地址3-ID1234-<stamp>.pdf.
inline QString RecordFileName(int station, int id, const QString& stamp) {
  return QStringLiteral("tq70-调试记录-站地址%1-ID%2-%3.pdf").arg(station).arg(id).arg(stamp);
}
inline QString CannotWriteRecord(const QString& why) { return QStringLiteral("调试记录未能保存: %1").arg(why); }
// The suffix 含偏移校准 is added only when `calibrated` is true; otherwise an empty string fills %3.
inline QString RecordSaved(const QString& pdf, const QString& json, bool calibrated) {
  return QStringLiteral("调试记录已保存到 %1 和 %2%3")
      .arg(pdf, json, calibrated ? QStringLiteral(" (含偏移校准)") : QString());
}

// Commissioning many modules
inline const QString kBatchEntry = QStringLiteral("批量调试…");
inline const QString kBatchTitle = QStringLiteral("批量调试");
inline const QString kBatchProfile = QStringLiteral("模块配置文件");
inline const QString kBatchStations = QStringLiteral("站地址范围 (如 1-12)");
inline const QString kBatchReference = QStringLiteral("校准参考温度 (°C, 空着不校准)");
inline const QString kBatchFolder = QStringLiteral("记录文件夹");
inline const QString kBrowse = QStringLiteral("浏览…");
inline const QString kBatchRecordDetails = QStringLiteral("调试记录 (每个模块一份，内容同 调试记录… 窗口)");
inline QString BatchFolderRefuses(const QString& path, const QString& why) {
  return QStringLiteral("记录文件夹 %1 无法写入记录: %2").arg(path, why);
}
// Indents by four spaces, so a step line sits under the line of the module it belongs to.
inline QString BatchStep(const QString& state, const QString& what) {
  return QStringLiteral("    %1: %2").arg(state, what);
}
inline const QString kBatchStart = QStringLiteral("开始");
inline const QString kBatchStop = QStringLiteral("停止");
inline const QString kBatchBusy = QStringLiteral("批量调试: 开始，模块逐个接入…");
// The same 1 to 247 bounds appear in the message the operator sees when the range is rejected.
inline const QString kBatchBadStations = QStringLiteral("站地址范围: 请填入 A-B, 1 ≤ A ≤ B ≤ 247");
inline QString BatchNoFolder(const QString& path) { return QStringLiteral("记录文件夹 %1 不存在").arg(path); }
// The arguments do not fill the placeholders in parameter order: `first` picks the opening words
// for %1, `factory` fills %2 and `station` fills %3. BatchWaiting(5, 1, true) therefore asks for a
// factory module at station 1 that will become station 5.
inline QString BatchWaiting(int station, int factory, bool first) {
  return QStringLiteral("%1出厂设置的模块 (站地址 %2, 本窗口的串口设置)，它将得到站地址 %3")
      .arg(first ? QStringLiteral("请接入") : QStringLiteral("请接入下一个"))
      .arg(factory)
      .arg(station);
}
inline QString BatchFound(int station, int id) {
  return QStringLiteral("找到模块 ID %1: 写入配置，站地址 %2…").arg(id).arg(station);
}
// The middle text depends on two flags: none when not calibrated, 已校准 when calibrated and
// verified, and 有通道未能校准 when calibrated but not verified.
inline QString BatchDone(int station, int id, const QString& pdf, bool calibrated, bool verified) {
  return QStringLiteral("站地址 %1: 模块 ID %2 调试完成%3，记录 %4")
      .arg(station)
      .arg(id)
      .arg(calibrated ? (verified ? QStringLiteral("，已校准") : QStringLiteral("，有通道未能校准")) : QString())
      .arg(pdf);
}
inline QString BatchFailed(int station, int id, const QString& why) {
  return QStringLiteral("站地址 %1: 模块 ID %2 调试失败: %3").arg(station).arg(id).arg(why);
}
inline QString BatchSeenAgain(int station, int id) {
  return QStringLiteral("模块 ID %1 (本次已调试为站地址 %2) 仍在出厂地址应答: 不再调试，请接入下一个模块").arg(id).arg(station);
}
// The batch ended at a failure (a module's, or the port's).
inline QString BatchHalted(const QString& why, int done) {
  return QStringLiteral("批量调试已中止: %1; 已完成 %2 个模块").arg(why).arg(done);
}
inline const QString kBatchCloseQuestion = QStringLiteral("批量调试正在进行: 停止批量调试并关闭程序?");
inline const QString kJobCloseQuestion = QStringLiteral("模块操作正在进行: 待它结束后关闭程序?");
inline QString BatchStopped(int done) { return QStringLiteral("已停止: 完成 %1 个模块").arg(done); }
inline QString BatchFinished(int done) { return QStringLiteral("全部完成: %1 个模块").arg(done); }
inline QString RecordExists(const QString& path) {
  return QStringLiteral("文件 %1 已存在，未替换").arg(path);
}

}  // namespace tq70::texts
