#pragma once
// 工具 → 批量调试: tq70ctl commission in the window. New modules connected one at a time
// at their factory settings (station 1 at the port's settings) each get the profile with
// the next station of the range, are calibrated when a reference is given, and are
// recorded in the folder with the technician's details (the record window's, remembered);
// the progress list says each step. The loop is the module library's
// (module/Commissioning), run on the port the engine lends. The window has no parent
// window: it stays usable (its Stop button) while the main window waits for it.
#include <functional>
#include <optional>

#include <QWidget>

#include "console/FileChooser.h"
#include "console/Platform.h"
#include "console/commissioning/ModuleJob.h"
#include "console/commissioning/RecordDetailsForm.h"
#include "module/Commissioning.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tq70 {

class BatchWindow : public QWidget {
 public:
  using MonitorLine = std::function<void(const QString&)>;

  BatchWindow(ConsolePlatform& platform, ModuleJob withModule, MonitorLine monitor);

  void SetFileChooser(IFileChooser* chooser) { files_ = chooser ? chooser : &qtFiles_; }
  // The buttons: Start runs the loop to its end (the event loop turns meanwhile); Stop
  // ends it before the next module. Closing the window while the loop runs stops it too.
  // The 浏览… buttons choose the profile and the folder.
  void Start();
  void Stop() { stopAsked_ = true; }
  bool Running() const { return running_; }
  void BrowseProfile();
  void BrowseFolder();

  QLineEdit* ProfileBox() const { return profile_; }
  QLineEdit* StationsBox() const { return stations_; }
  QLineEdit* ReferenceBox() const { return reference_; }
  QLineEdit* FolderBox() const { return folder_; }
  RecordDetailsForm* Details() const { return details_; }
  QListWidget* Progress() const { return progress_; }
  const std::optional<module::CommissionOutcome>& Outcome() const { return outcome_; }

 private:
  // What one run keeps while the loop works.
  struct Run {
    module::CommissionSettings settings;
    module::RecordDetails details;
    QString folder;
    bool first = true;
    int done = 0;
    QString written;
  };
  std::optional<Run> ReadSettings();
  bool ReadRange(module::CommissionSettings& settings);
  module::CommissionHooks Hooks(Run& run);
  std::string WriteRecord(Run& run, module::CommissioningRecord& record);
  void Say(const QString& line);
  void Warn(const QString& text);
  void closeEvent(QCloseEvent* event) override;
  // The last line of a run: finished, stopped, or halted at the module that failed.
  static QString Summary(const module::CommissionOutcome& outcome, int done);

  ConsolePlatform& platform_;
  ModuleJob withModule_;
  MonitorLine monitor_;
  QtFileChooser qtFiles_;
  IFileChooser* files_ = &qtFiles_;
  bool stopAsked_ = false;
  bool running_ = false;
  std::optional<module::CommissionOutcome> outcome_;

  QLineEdit* profile_ = nullptr;
  QLineEdit* stations_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QLineEdit* folder_ = nullptr;
  RecordDetailsForm* details_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QListWidget* progress_ = nullptr;
};

}  // namespace tq70
