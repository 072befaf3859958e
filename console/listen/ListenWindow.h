#pragma once
// The tools menu's 线路监听 window: hears the line on the main window's open port without
// ever sending on it. The port is borrowed from the engine (which sends nothing while it
// is lent) and only read; the main window's sending controls are off meanwhile. Shows the
// frames heard with their time, station and direction, each exchange in the module's
// terms, and a row per station; finds the line's settings by listening (自动识别); saves
// what it heard as a capture Wireshark opens.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "console/FileChooser.h"
#include "console/Platform.h"
#include "console/RequestEngine.h"
#include "module/listen/CaptureLog.h"
#include "module/listen/LineGuess.h"
#include "module/listen/Listener.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tq70 {

class ListenWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 10;       // how often the port is read
  static constexpr int kRefreshTicks = 50; // the table is redrawn every half second
  static constexpr int kMonitorLines = 20000;

  struct Hooks {
    std::function<void(bool listening)> listening;  // the main window's sending controls
    std::function<void(const QString&)> monitor;    // a line in the main window's monitor
  };

  ListenWindow(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent = nullptr);
  ~ListenWindow() override;

  // The controls, as the operator uses them.
  void Start();
  void Stop();
  void Identify();
  void SaveHeard();
  bool Listening() const { return listening_; }
  void SetFileChooser(IFileChooser* files) { files_ = files; }

  QComboBox* RateList() const { return rate_; }
  QComboBox* ParityList() const { return parity_; }
  QComboBox* StopList() const { return stop_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* IdentifyButton() const { return identify_; }
  QTableWidget* Table() const { return table_; }
  QString Status() const;
  QString FramesText() const;
  const listen::Listener* Heard() const { return listener_.get(); }
  const listen::CaptureLog& Capture() const { return capture_; }
  // Redraws the station table now (it is redrawn every half second while listening).
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakeControls();
  void ShowLine(const SerialLine& line);
  SerialLine ChosenLine() const;
  void Tick();
  void Show(const std::vector<listen::ListenEvent>& events);
  void Guess(const std::vector<listen::ListenEvent>& events, std::uint64_t bytes);
  void End(const QString& why);
  void SetButtons();
  QString PortName() const;

  RequestEngine& engine_;
  ConsolePlatform& platform_;
  Hooks hooks_;
  QtFileChooser qtFiles_;
  IFileChooser* files_ = &qtFiles_;
  std::unique_ptr<listen::Listener> listener_;  // kept after a stop: its table stays shown
  bool listening_ = false;
  std::optional<listen::LineGuess> guess_;
  SerialLine beforeGuess_;
  listen::CaptureLog capture_;
  std::unique_ptr<ITimer> pollTimer_;
  ScopedConnection pollConn_, lineEndConn_;
  std::int64_t monotonicUs_ = 0;
  std::uint32_t lastTick_ = 0;
  int ticks_ = 0;

  QComboBox* rate_ = nullptr;
  QComboBox* parity_ = nullptr;
  QComboBox* stop_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* identify_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* status_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPlainTextEdit* frames_ = nullptr;
};

}  // namespace tq70
