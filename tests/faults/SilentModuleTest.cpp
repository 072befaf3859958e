// A module that stops answering in the middle of a session (its process is stopped) and
// later goes on.
#include <signal.h>

#include "tests/faults/FaultFixture.h"
#include "tests/faults/Processes.h"

namespace tq70::test {
namespace {

// Stops a process for as long as it lives.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Paused() { ::kill(pid_, SIGCONT); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

TEST_F(FaultTest, ModuleFallsSilentAndComesBack) {
  StartModule();
  LoadWindow();
  Open();
  ASSERT_TRUE(Transact("Command12"));
  const pid_t pid = ChildWithArgument(module->Link());
  ASSERT_GT(pid, 0);

  const int replies = Replies();
  {
    Paused silent(pid);
    w->Click("Command12");
    // Well past the request's reply window: no reply, no message, and the fields the read
    // blanked stay blank.
    EXPECT_LT(IdleCpuMs(2500), 1250.0);
    for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(Text("CH" + std::to_string(ch)), " ") << "CH" << ch;
    EXPECT_EQ(Replies(), replies);
    EXPECT_EQ(w->Engine().RequestCode(), 6);
    EXPECT_FALSE(w->Timer1().IsRunning());
    EXPECT_TRUE(messages.shown.empty());
  }

  // Answering again: the late reply answers no request on the line any more. It is shown,
  // not decoded, and the next command works.
  EXPECT_FALSE(w->Engine().Awaiting());
  ASSERT_TRUE(WaitFor([&] { return w->MonitorText().contains(QStringLiteral("收到无效数据: ")); }))
      << module->LogText();
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(Text("CH" + std::to_string(ch)), " ") << "CH" << ch;
  EXPECT_EQ(Replies(), replies);
  ASSERT_TRUE(WaitFor([&] { return !w->Timer1().IsRunning() && w->oComm()->DataLen() == 0; }));
  ASSERT_TRUE(Transact("Command20")) << w->MonitorText().toStdString();
  EXPECT_EQ(Text("fhGPRSaddr"), "1");
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace tq70::test
