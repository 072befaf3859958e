#pragma once
// The tools menu's module profiles: "save" reads the module's configuration and writes
// it to a profile file; "apply" reads a profile, shows how the module differs and, once
// the operator agrees, writes what differs with read-back and, for line settings, the
// restart. Both borrow the window's open port from the engine and run the same module
// library as tq70ctl, with every frame in the monitor.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QMessageBox>
#include <QString>

#include "console/FileChooser.h"
#include "console/Platform.h"
#include "console/RequestEngine.h"
#include "console/commissioning/ModuleJob.h"
#include "module/Module.h"
#include "module/Profile.h"

class QWidget;

namespace tq70 {

class ProfileJobs {
 public:
  struct Hooks {
    std::function<void(const QString&)> monitor;
    // A detection holds the ports: no job starts.
    std::function<bool()> detecting;
    // The station the window's commands go to; nothing when its box holds none.
    std::function<std::optional<std::uint8_t>()> station;
    // The window's controls are off while a job talks to the module.
    std::function<void(bool busy)> busy;
    // The module restarted on new settings (`askedStation` is the station the job
    // addressed); the window follows them if it can.
    std::function<void(const module::ModuleConfig& before, const module::ModuleConfig& now,
                       std::uint8_t askedStation)>
        restarted;
    // What a write left a module holding (before `restarted` follows it).
    ModuleHeld held;
  };

  // Each attempt waits this long for its reply; a request goes out up to three times.
  static constexpr int kTimeoutMs = RequestEngine::kTurnaroundMs;
  static constexpr int kRetries = 2;

  ProfileJobs(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent);

  void SetFileChooser(IFileChooser* files) { files_ = files; }
  void Save();
  void Apply();
  // Copies the source module's types and offsets to each target on the same line, after
  // the operator agrees: per target the profile apply's plan and checked writes, with
  // every frame in the monitor; the targets keep their station and line settings.
  void CopyConfig(std::uint8_t source, const std::vector<std::uint8_t>& targets);
  bool Running() const { return running_; }
  // Runs `job` on a client of the engine's open port, `firstLine` in the monitor first;
  // false when it could not start (the operator is told why under `title`). `station` is
  // the station box's unless given. The commissioning windows borrow the port through
  // this too.
  bool WithModule(const QString& title, const QString& firstLine,
                  const std::function<void(module::ModuleClient&)>& job, std::optional<std::uint8_t> station = {});

 private:
  // An open port and a station to talk to; otherwise the operator is told and false.
  bool CanStart(const QString& title, bool needStation = true);
  // The apply's steps, one a line, as the monitor and the outcome show them.
  static QString StepsText(const module::ApplyReport& report);
  void Warn(const QString& title, const QString& text);

  RequestEngine& engine_;
  ConsolePlatform& platform_;
  Hooks hooks_;
  QWidget* parent_;
  QtFileChooser qtFiles_;
  IFileChooser* files_ = &qtFiles_;
  bool running_ = false;
};

}  // namespace tq70
