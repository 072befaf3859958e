// Every reason a port cannot be opened or listed, said in Chinese.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "serial/OpenErrors.h"

namespace tq70::test {
namespace {

TEST(OpenErrors, EveryReasonHasItsOwnChineseSentence) {
  struct Case {
    int err;
    const char* words;  // the text, or a part that names the reason
  };
  const Case cases[] = {
      {EACCES, "无权打开: 请把当前用户加入 dialout 组后重新登录"},
      {EPERM, "无权打开: 请把当前用户加入 dialout 组后重新登录"},
      {EBUSY, "已被其他程序占用"},
      {ENOENT, "不存在"},
      {ENODEV, "不存在"},
      {ENOTTY, "不是串口设备"},
      {EISDIR, "目录"},
      {ELOOP, "符号链接循环"},
      {ENAMETOOLONG, "过长"},
      {kErrControllingTerminal, "控制终端"},
      {ECONNREFUSED, "拒绝"},
      {EHOSTUNREACH, "不可达"},
      {ENETUNREACH, "不可达"},
      {ETIMEDOUT, "超时"},
      {EADDRNOTAVAIL, "主机名"},
      {ECONNRESET, "断开"},
      {EPROTONOSUPPORT, "RFC 2217"},
      {ENOTSUP, "波特率"},
      {EPROTO, "Telnet"},
      {EINVAL, "rfc2217://"},
      {EIO, "输入/输出"},
      {12345, "12345"},
  };
  std::set<std::string> distinct;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const std::string text = ExplainOpenError(c.err);
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    if (c.err == EACCES || c.err == EBUSY) {
      EXPECT_EQ(text, c.words);
    }
    // No English system message: it would be the one thing the technician cannot read.
    EXPECT_EQ(text.find(std::strerror(c.err)), std::string::npos) << text;
    distinct.insert(text);
  }
  // Aliases share a sentence (EPERM, ENODEV, ENETUNREACH); every other reason has its own.
  EXPECT_EQ(distinct.size(), std::size(cases) - 3);
}

}  // namespace
}  // namespace tq70::test
