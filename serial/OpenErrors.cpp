#include "serial/OpenErrors.h"

#include <cerrno>

namespace tq70 {

std::string ExplainOpenError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "无权打开: 请把当前用户加入 dialout 组后重新登录";
    case EBUSY:
      return "已被其他程序占用";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "设备不存在";
    case ENOTTY:
      return "不是串口设备";
    case EISDIR:
      return "是一个目录, 不是串口设备";
    case ENOTDIR:
      return "路径中有一段不是目录";
    case ELOOP:
      return "符号链接循环 (链接最终指回自身)";
    case ENAMETOOLONG:
      return "路径名过长";
    case EIO:
      return "设备无响应 (输入/输出错误)";
    case kErrControllingTerminal:
      return "是控制终端 (如 /dev/tty、/dev/console 或正在使用的终端), 不能用作串口";
    case ECONNREFUSED:
      return "连接被拒绝: 服务器的该端口上没有服务";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
      return "网络不可达: 请检查网线、IP 地址和路由";
    case ETIMEDOUT:
      return "连接超时: 服务器无应答";
    case EADDRNOTAVAIL:
      return "找不到该主机名";
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return "网络连接已断开";
    case EPROTONOSUPPORT:
      return "服务器不支持 RFC 2217 串口控制 (可改用 tcp://)";
    case EPROTO:
      return "服务器发来的 Telnet 数据不合规范 (子协商过长或没有结束)";
    case ENOTSUP:
      return "服务器未采用所选的波特率或数据格式";
    case EINVAL:
      return "地址无效: 应为设备路径、tcp://主机:端口 或 rfc2217://主机:端口";
    default:
      return "无法打开 (错误码 " + std::to_string(err) + ")";
  }
}

}  // namespace tq70
