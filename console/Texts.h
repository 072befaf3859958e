#pragma once
// Every text the console shows, in one place.
#include <QString>
#include <QStringList>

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
inline const QString kPcStopBitHint = QStringLiteral("PC端停止位不支持1.5位");
inline const QString kParityHint = QStringLiteral("校验");
inline const QString kCloseFirstHint = QStringLiteral("请先关闭串口");
inline const QString kStationHint = QStringLiteral("需要配置的设备的站地址，广播请用0");
inline const QString kOffsetHint = QStringLiteral("设置范围为(-12.8~12.7)");
inline const QString kOffsetPanelHint = QStringLiteral("(-12.8-12.7)");
inline const QString kRandomIdHint = QStringLiteral("随机ID，会重复");
inline const QString kStopHint = QStringLiteral("PC端不支持1.5，可使用2.0停止位测试");

inline const QString kMonitorStart = QStringLiteral(
    "本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n8种热电偶类型可选择，\r\n"
    "正负温测量，温度精确到一位小数点\r\n");

// Messages
inline const QString kPortNotOpen = QStringLiteral("串口未打开!");
inline const QString kNoPortFound = QStringLiteral("未发现串口!");
inline const QString kWarningTitle = QStringLiteral("警告");
inline const QString kChooseFirst = QStringLiteral("请先选择\r\n");
inline const QString kFault = QStringLiteral("错误");

// Monitor entries
inline const QString kSendLabel = QStringLiteral("发送: ");
inline const QString kRecvLabel = QStringLiteral("接收: ");

inline QStringList SensorTypes() { return {"K", "J", "R", "S", "T", "E", "B", "N"}; }
inline QStringList PortRates() {
  return {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600", "115200"};
}
inline QStringList ModuleRates() {
  return {QStringLiteral("不支持"), QStringLiteral("不支持"), "1200", "2400", "4800", "9600", "19200",
          "38400", "43000", "56000", "57600", "115200"};
}
inline QStringList ModuleStopBits() { return {"1.0", "1.5", "2.0"}; }
inline QStringList ModuleParities() { return {"NONE", "ODD", "EVEN"}; }

}  // namespace tq70::texts
