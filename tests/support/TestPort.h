#pragma once
// What the pty and network tests hand the serial library: the COM number they map to a
// terminal or server of their own (no adapter is ever given it), and the library's codes
// for 9600 and 19200 bit/s and for 8N1, written out so that a change to its tables shows.
namespace tq70::test {

inline constexpr int kPort = 70;
inline constexpr int kCode9600 = 12;
inline constexpr int kCode19200 = 13;
inline constexpr int k8N1 = 3;

}  // namespace tq70::test
