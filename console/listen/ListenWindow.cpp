/*
 * Runs the listening window. Start borrows the port from the engine, builds a Listener on it and
 * starts a poll timer. On each tick the events go either to the frame monitor and capture log or,
 * during identification, to the LineGuess. End undoes all of this and returns the port. The
 * station table is redrawn from the Listener's table, which survives a stop. Most entry points
 * check Listening() first, so Start, Identify and End can be called again without harm.
 */
#include "console/listen/ListenWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/Texts.h"
#include "console/listen/CaptureSaving.h"
#include "console/listen/ListenTexts.h"
#include "core/WallClock.h"
#include "module/listen/ListenWording.h"
#include "serial/Global.h"

namespace tq70 {
namespace {

using listen::ListenEvent;
constexpr auto kChinese = Language::Chinese;
// The order must match texts::ModuleParities(), because the parity box's index is used directly as
// an index into this array in ShowLine and ChosenLine.
constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};

QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ListenWindow::ListenWindow(RequestEngine& engine, ConsolePlatform& platform, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), engine_(engine), platform_(platform), hooks_(std::move(hooks)) {
  setWindowTitle(texts::kListenTitle);
  setObjectName(QStringLiteral("frmListen"));
  resize(980, 620);
  MakeControls();
  pollTimer_ = platform_.makeTimer();
  // The timer stays stopped until Start, so no tick arrives before a listener exists.
  pollTimer_->Stop();
  pollTimer_->SetInterval(kPollMs);
  pollConn_ = pollTimer_->Tick.Connect([this] { Tick(); });
  // When the engine reports that its line ended during a listen, listening stops with the
  // port-closed message.
  lineEndConn_ = engine_.LineEnded.Connect([this](LineEnd) {
    if (Listening()) End(texts::kListenPortClosed);
  });
  // The lists start on the engine's current settings when it has a comm; otherwise they keep their
  // first entries.
  if (engine_.Comm() != nullptr) ShowLine(engine_.Comm()->Line());
  SetButtons();
}

ListenWindow::~ListenWindow() {
  // End returns at once when the window is idle; when it is listening, it hands the port back
  // before the window goes.
  End(QString());
  pollConn_.Disconnect();
  lineEndConn_.Disconnect();
}

void ListenWindow::MakeControls() {
  rate_ = new QComboBox(this);
  rate_->addItems(texts::PortRates());
  parity_ = new QComboBox(this);
  parity_->addItems(texts::ModuleParities());
  stop_ = new QComboBox(this);
  stop_->addItems({QStringLiteral("1"), QStringLiteral("2")});
  start_ = new QPushButton(texts::kListenStart, this);
  identify_ = new QPushButton(texts::kListenIdentify, this);
  save_ = new QPushButton(texts::kSaveCapture, this);
  connect(start_, &QPushButton::clicked, this, [this] { Listening() ? Stop() : Start(); });
  connect(identify_, &QPushButton::clicked, this, [this] { Identify(); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveHeard(); });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(texts::kListenRate, this));
  row->addWidget(rate_);
  row->addWidget(new QLabel(texts::kListenParity, this));
  row->addWidget(parity_);
  row->addWidget(new QLabel(texts::kListenStop2, this));
  row->addWidget(stop_);
  row->addWidget(start_);
  row->addWidget(identify_);
  row->addStretch();
  row->addWidget(save_);

  table_ = new QTableWidget(0, static_cast<int>(texts::ListenColumns().size()), this);
  table_->setHorizontalHeaderLabels(texts::ListenColumns());
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table_->setWordWrap(true);
  frames_ = new QPlainTextEdit(this);
  frames_->setReadOnly(true);
  frames_->setMaximumBlockCount(kMonitorLines);
  frames_->setLineWrapMode(QPlainTextEdit::NoWrap);
  status_ = new QLabel(texts::kListenIdle, this);
  status_->setWordWrap(true);
  auto* all = new QVBoxLayout(this);
  all->addLayout(row);
  all->addWidget(table_, 2);
  all->addWidget(frames_, 3);
  all->addWidget(status_);
}

QString ListenWindow::Status() const { return status_->text(); }
QString ListenWindow::FramesText() const { return frames_->toPlainText(); }

void ListenWindow::ShowLine(const SerialLine& line) {
  // findText returns -1 for a rate not in the list, and the rate box then keeps its previous
  // choice.
  const int rate = rate_->findText(QString::number(line.rate));
  if (rate >= 0) rate_->setCurrentIndex(rate);
  for (int i = 0; i < static_cast<int>(std::size(kParities)); ++i)
    if (kParities[i] == line.parity) parity_->setCurrentIndex(i);
  stop_->setCurrentIndex(line.twoStopBits ? 1 : 0);
}

SerialLine ListenWindow::ChosenLine() const {
  SerialLine line;
  line.rate = rate_->currentText().toInt();
  // currentIndex is -1 on an empty box, and clamping it to 0 keeps the array index in range.
  line.parity = kParities[std::max(parity_->currentIndex(), 0)];
  line.twoStopBits = stop_->currentIndex() == 1;
  return line;
}

QString ListenWindow::PortName() const {
  const cComm* comm = engine_.Comm();
  return comm != nullptr ? QStringLiteral("COM%1").arg(comm->Settings().Port) : QString();
}

void ListenWindow::SetButtons() {
  start_->setText(Listening() ? texts::kListenStop : texts::kListenStart);
  identify_->setEnabled(!guess_);
  // The settings are locked while listening, so during a listen the line changes only through
  // Identify.
  for (QComboBox* list : {rate_, parity_, stop_}) list->setEnabled(!Listening());
  save_->setText(capture_.Saving() ? texts::kStopCapture : texts::kSaveCapture);
}

// ---------------------------------------------------------------- listening

void ListenWindow::Start() {
  if (Listening()) return;
  const cComm* comm = engine_.Comm();
  // With no open port, the engine's PortNotOpen event is raised and nothing is borrowed.
  if (comm == nullptr || !comm->PortOpen()) {
    engine_.PortNotOpen.Raise();
    return;
  }
  // Lend fails while the engine is busy. Nothing has been created yet, so there is nothing to
  // undo.
  if (!engine_.Lend()) {
    status_->setText(texts::kListenBusy);
    return;
  }
  // lastTick_ is set here so the clock's first reading counts only the time since Start. Each
  // reading adds the millisecond delta times 1000 to a 64-bit total; for example, ticks 1000 then
  // 1012 add 12000 µs.
  lastTick_ = platform_.ticks.GetTickCount();
  listen::ListenClocks clocks{[this] {
                                const std::uint32_t now = platform_.ticks.GetTickCount();
                                monotonicUs_ += static_cast<std::int64_t>(TicksSince(now, lastTick_)) * 1000;
                                lastTick_ = now;
                                return monotonicUs_;
                              },
                              [] { return SystemWallMs() * 1000; }};
  // The latency allowance adds the poll interval to the adapter's latency, because a frame can
  // wait up to one poll before it is read.
  listener_ = std::make_unique<listen::Listener>(platform_.sio, std::move(clocks), listen::kAdapterLatencyMs + kPollMs);
  // The listener attaches on the engine's current settings, and SetLine below changes them only
  // when the chosen line differs.
  listener_->Attach(comm->Settings().Port, comm->Line());
  const SerialLine line = ChosenLine();
  std::vector<ListenEvent> none;
  // A refused line is undone in reverse order: the listener is dropped and the port handed back
  // before the failure is reported.
  if (line != comm->Line() && !listener_->SetLine(line, none)) {
    listener_.reset();
    engine_.TakeBack();
    status_->setText(texts::kListenRefused);
    return;
  }
  listening_ = true;
  frames_->clear();
  // Each listen starts with an empty monitor and capture, and the make_unique above has already
  // replaced the previous listener and its table.
  capture_.Clear();
  hooks_.listening(true);
  hooks_.monitor(texts::ListenStarted(PortName(), Qs(listen::LineText(line))));
  ticks_ = 0;
  pollTimer_->Start();
  SetButtons();
  Refresh();
}

void ListenWindow::Stop() { End(QString()); }

void ListenWindow::closeEvent(QCloseEvent* event) {
  Stop();
  event->accept();
}

// The order of steps matters. Stopping the timer first means no Tick runs during teardown. Finish
// then drains the last events so they can be shown. Close releases the port but keeps the object,
// so its table stays visible. Only then is the port given back to the engine.
void ListenWindow::End(const QString& why) {
  if (!Listening()) return;
  listening_ = false;
  pollTimer_->Stop();
  std::vector<ListenEvent> events;
  listener_->Finish(events);
  Show(events);
  listener_->Close();  // borrowed: left open for the engine
  guess_.reset();
  capture_.Stop();
  engine_.TakeBack();
  hooks_.listening(false);
  hooks_.monitor(texts::ListenEnded(PortName()) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
  Refresh();
  // The reason goes in front of the existing status. Refresh writes no status once listening_ is
  // false, so the last status line stays behind the reason.
  if (!why.isEmpty()) status_->setText(why + QStringLiteral("。") + status_->text());
  SetButtons();
}

void ListenWindow::Tick() {
  if (!Listening()) return;
  std::vector<ListenEvent> events;
  // The bytes read are measured around Poll, so the guess gets this poll's raw byte count along
  // with its events.
  const std::uint64_t before = listener_->BytesRead();
  const bool working = listener_->Poll(events);
  if (guess_) {
    // While guessing, events go only to the guess and are neither shown nor captured.
    Guess(events, listener_->BytesRead() - before);
  } else {
    Show(events);
  }
  // With 10 ms polls and a refresh every 50 ticks, the table is redrawn every 500 ms.
  if (++ticks_ % kRefreshTicks == 0) Refresh();
  // End comes last, so the events of this tick are handled before a port failure ends the listen.
  if (!working) End(texts::kListenPortFailed);
}

void ListenWindow::Show(const std::vector<ListenEvent>& events) {
  for (const ListenEvent& e : events) {
    if (const auto* f = std::get_if<listen::RoledFrame>(&e)) {
      // Only whole frames are captured, each stamped with wall-clock time converted from the
      // frame's end. Exchanges go only to the monitor, indented under their frames.
      const std::int64_t wall = listener_->WallUs(f->frame.endUs);
      capture_.Add(f->frame.bytes, wall, listen::CaptureDirection::Unknown, f->frame.check);
      frames_->appendPlainText(Qs(listen::FrameLine(*f, wall, kChinese)));
    } else if (const auto* x = std::get_if<listen::Exchange>(&e)) {
      // An exchange is dated by its reply's end, or by its request's end when no reply came.
      const std::int64_t wall = listener_->WallUs(x->reply ? x->reply->endUs : x->request.endUs);
      frames_->appendPlainText(QStringLiteral("    ") + Qs(listen::ExchangeLine(*x, wall, kChinese)));
    }
  }
}

// ---------------------------------------------------------------- the line's settings

void ListenWindow::Identify() {
  // A second Identify during a guess is ignored. An idle window starts listening first and stops
  // here if that fails.
  if (guess_) return;
  if (!Listening()) Start();
  if (!Listening()) return;
  beforeGuess_ = listener_->Line();
  // The candidates are built from the current line, which is saved so it can be restored when none
  // is found.
  guess_.emplace(listen::GuessCandidates(beforeGuess_));
  guess_->Begin(listener_->NowUs());
  std::vector<ListenEvent> dropped;
  // Switching to the first candidate discards whatever was pending on the old setting.
  listener_->SetLine(*guess_->Current(), dropped);
  status_->setText(texts::Identifying(Qs(listen::LineText(*guess_->Current())), 1,
                                      static_cast<int>(guess_->Results().size())));
  SetButtons();
}

void ListenWindow::Guess(const std::vector<ListenEvent>& events, std::uint64_t bytes) {
  guess_->Count(events, bytes);
  // Advance returns false until the current candidate's turn is over, and nothing changes before
  // then.
  if (!guess_->Advance(listener_->NowUs())) return;
  std::vector<ListenEvent> dropped;
  if (const auto next = guess_->Current()) {
    listener_->SetLine(*next, dropped);
    const auto& tried = guess_->Results();
    // The position shown is found by searching the results for the candidate now tried, and it
    // stays 1 if that candidate is absent. For example, the third of five candidates shows 3/5.
    int at = 1;
    for (std::size_t i = 0; i < tried.size(); ++i)
      if (tried[i].line == *next) at = static_cast<int>(i) + 1;
    status_->setText(texts::Identifying(Qs(listen::LineText(*next)), at, static_cast<int>(tried.size())));
    return;
  }
  const auto found = guess_->Found();
  // The guess is cleared before Refresh, so Refresh writes the normal listening status again.
  // ClearTable drops the rows counted under trial settings.
  guess_.reset();
  listener_->SetLine(found ? *found : beforeGuess_, dropped);
  listener_->ClearTable();
  ShowLine(listener_->Line());
  const QString said = found ? texts::Identified(Qs(listen::LineText(*found))) : texts::kNotIdentified;
  frames_->appendPlainText(said);
  hooks_.monitor(said);
  SetButtons();
  Refresh();
  status_->setText(said + QStringLiteral("。") + status_->text());
}

// ---------------------------------------------------------------- what was heard

void ListenWindow::Refresh() {
  if (!listener_) return;
  const listen::StationTable& table = listener_->Table();
  const std::int64_t now = listener_->NowUs();
  table_->setRowCount(static_cast<int>(table.Rows().size()));
  int r = 0;
  for (const auto& [station, row] : table.Rows()) {
    const auto median = row.MedianMs();
    // Median and worst each show "-" until known, and the worst time is shown only after at least
    // one reply.
    const QStringList cells{
        QString::number(station),
        Qs(listen::ValuesText(row, now, kChinese)),
        Qs(listen::MsText(row.PerMinute(now))),
        (median ? Qs(listen::MsText(*median)) : QStringLiteral("-")) + QStringLiteral(" / ") +
            (row.replies > 0 ? Qs(listen::MsText(row.worstMs)) : QStringLiteral("-")),
        QString::number(row.timeouts),
        QString::number(row.crcErrors),
        QString::number(row.exceptions)};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Only the values column, which is the stretched one, also gets its text as a tooltip.
      if (c == 1) item->setToolTip(cells[c]);
      table_->setItem(r, c, item);
    }
    ++r;
  }
  table_->resizeRowsToContents();
  // The status is left alone while guessing, so the identification progress stays visible, and
  // after a stop, so End's reason stays.
  if (Listening() && !guess_) {
    const listen::LineTotals& t = table.Totals();
    QString text = texts::Listening(Qs(listen::LineText(listener_->Line())), t.frames, t.crcFailed, t.orphans,
                                    t.noFrameBytes);
    const QString capture = CaptureState(capture_);
    if (!capture.isEmpty()) text += QStringLiteral("; ") + capture;
    status_->setText(text);
  }
  SetButtons();
}

void ListenWindow::SaveHeard() {
  // The same button stops a running capture, and the monitor then gets the capture's ended state.
  if (capture_.Saving()) {
    capture_.Stop();
    frames_->appendPlainText(CaptureState(capture_));
    SetButtons();
    return;
  }
  // SaveCapture returns an empty string when the operator cancels, and nothing is added then.
  const QString said = SaveCapture(this, platform_, *files_, capture_, texts::kListenTitle);
  if (!said.isEmpty()) frames_->appendPlainText(said);
  SetButtons();
}

}  // namespace tq70
