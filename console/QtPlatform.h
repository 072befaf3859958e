#pragma once
// The real platform pieces behind the window: Qt's per-user settings and message boxes,
// the Song face the window asks for. The serial port map comes from settings/PortSettings.
#include <QCoreApplication>
#include <QSettings>
#include <QTranslator>

#include "console/Platform.h"
#include "serial/PortMap.h"
#include "settings/PortSettings.h"

namespace tq70 {

// QSettings under organisation and application "tq70-console" (on Linux
// $XDG_CONFIG_HOME/tq70-console/tq70-console.conf), or an explicit file.
class QtSettingsStore final : public ISettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& iniFile);
  std::optional<QString> Get(const QString& section, const QString& key) const override;
  bool Set(const QString& section, const QString& key, const QString& value) override;
  QString Problem() const override { return problem_; }
  QSettings& Raw() { return settings_; }

 private:
  void CheckFile();

  mutable QSettings settings_;  // reads the file; Set writes it itself
  QString problem_;  // why the file is left untouched; empty when it can be saved
};

class QtMessageBox final : public IMessageBox {
 public:
  void Show(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) override;
  bool Ask(QWidget* parent, const QString& title, const QString& text) override;
};

// Loads Qt's own Chinese texts (qtbase_zh_CN from Qt's translations folder, Debian's
// qt6-translations-l10n) so the standard buttons read 是/否 as the rest of the window
// does. Null when they are not installed: the buttons then stay in English.
QTranslator* InstallQtChinese(QCoreApplication& app);

// Maps "宋体" and "SimSun" to an installed Song/Ming face so Chinese text renders as the
// window was drawn for.
void InstallSongFace();

// The window's platform on Qt: window timers are QTimers, a yield runs the event loop once.
ConsolePlatform QtConsolePlatform(ISioLibrary& sio, ITickCounter& ticks, ISettingsStore& settings,
                                  IMessageBox& messages);

}  // namespace tq70
