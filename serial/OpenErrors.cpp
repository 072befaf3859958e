/*
 * Turns an error code from opening or probing a port into one sentence a user can act on, in
 * Chinese or English. Each recognised code, including the program's own kErrControllingTerminal,
 * has a fixed pair of texts. Several codes that mean the same thing to the user share one pair,
 * and any other code gets a general sentence that carries its number.
 */
#include "serial/OpenErrors.h"

#include <cerrno>

namespace tq70 {
namespace {

// Each reason in both languages, side by side, so neither face can lack one.
const char* Say(Language language, const char* chinese, const char* english) {
  return language == Language::Chinese ? chinese : english;
}

}  // namespace

// For example, EBUSY with Language::English gives "held by another program", while an unlisted
// code such as 9999 gives "cannot be opened (error 9999)".
std::string ExplainOpenError(int err, Language language) {
  switch (err) {
    case EACCES:
    case EPERM:
      return Say(language, "无权打开: 请把当前用户加入 dialout 组后重新登录",
                 "permission denied: add the user to the dialout group and log in again");
    case EBUSY:
      return Say(language, "已被其他程序占用",
                 "held by another program");
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return Say(language, "设备不存在",
                 "no such device");
    case ENOTTY:
      return Say(language, "不是串口设备",
                 "not a serial device");
    case EISDIR:
      return Say(language, "是一个目录, 不是串口设备",
                 "a folder, not a serial device");
    case ENOTDIR:
      return Say(language, "路径中有一段不是目录",
                 "a part of the path is not a folder");
    case ELOOP:
      return Say(language, "符号链接循环 (链接最终指回自身)",
                 "a loop of symbolic links (the link points back to itself)");
    case ENAMETOOLONG:
      return Say(language, "路径名过长",
                 "the path is too long");
    case EIO:
      return Say(language, "设备无响应 (输入/输出错误)",
                 "the device does not respond (input/output error)");
    case kErrControllingTerminal:
      return Say(language, "是控制终端 (如 /dev/tty、/dev/console 或正在使用的终端), 不能用作串口",
                 "a controlling terminal (such as /dev/tty, /dev/console or a terminal in use), not usable as a serial port");
    case ECONNREFUSED:
      return Say(language, "连接被拒绝: 服务器的该端口上没有服务",
                 "connection refused: no service on that port of the server");
    case EHOSTUNREACH:
    case ENETUNREACH:
#ifdef EHOSTDOWN  // not on Windows
    case EHOSTDOWN:
#endif
      return Say(language, "网络不可达: 请检查网线、IP 地址和路由",
                 "network unreachable: check the cable, the IP address and the routes");
    case ETIMEDOUT:
      return Say(language, "连接超时: 服务器无应答",
                 "connection timed out: the server does not answer");
    case EADDRNOTAVAIL:
      return Say(language, "找不到该主机名",
                 "host name not found");
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return Say(language, "网络连接已断开",
                 "the network connection was lost");
    case EPROTONOSUPPORT:
      return Say(language, "服务器不支持 RFC 2217 串口控制 (可改用 tcp://)",
                 "the server does not support RFC 2217 port control (use tcp:// instead)");
    case EPROTO:
      return Say(language, "服务器发来的 Telnet 数据不合规范 (子协商过长或没有结束)",
                 "the server sent malformed Telnet data (a subnegotiation too long or without end)");
    case ENOTSUP:
      return Say(language, "服务器未采用所选的波特率或数据格式",
                 "the server did not put the chosen rate or data format in force");
    // Any EINVAL reads as a malformed address here, whatever call produced it.
    case EINVAL:
      return Say(language, "地址无效: 应为设备路径、tcp://主机:端口 或 rfc2217://主机:端口",
                 "not a valid address: give a device path, tcp://HOST:PORT or rfc2217://HOST:PORT");
    // The number is appended in decimal with std::to_string, so an unrecognised code can still be
    // looked up.
    default:
      return language == Language::Chinese ? "无法打开 (错误码 " + std::to_string(err) + ")"
                                           : "cannot be opened (error " + std::to_string(err) + ")";
  }
}

}  // namespace tq70
