#pragma once
// Windows: standard output and error that are a console get tq70ctl's UTF-8 as text
// (错误, 发送, 接收 as Chinese), through the console's wide-character call: the C run-time
// hands the console the bytes one by one in its own code page. A file or a pipe keeps
// the UTF-8 bytes as they are. Elsewhere this does nothing.
namespace tq70::cli {

void ShowConsoleTextAsUnicode();

}  // namespace tq70::cli
