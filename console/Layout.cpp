/*
 * Describes every main-window control as a ControlSpec: kind, name, parent frame, place, text,
 * tooltip, items and font size. MakeControls lists them in creation order: title, port panel,
 * tools, station and restart, channel panels, module groups, then the monitor and its clear
 * button. MainWindowControls builds that list once. BuildControls makes each widget under its
 * named parent, so a frame must come before its children, and returns the widgets by name.
 */
#include "console/Layout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "console/ChannelButtons.h"
#include "console/Texts.h"

namespace tq70::layout {


namespace {

constexpr double kFramePt = 10.5;  // group frames and what they hold
constexpr double kSmallPt = 9.0;   // port panel, monitor, the Reset buttons

QString Num(int n) { return QString::number(n); }

// Rows of the three channel panels line up across the window: row i of every panel
// sits at the same height.
constexpr int kRowPitch = 435;
// The result is an absolute height of 2355 less the frame's own top, so frames with different tops
// still line their rows up. Row 0 is 330 in Frame3 and 375 in Frame4, both 2355 on the window. Row
// 2 in Frame3 is 330 + 870 = 1200.
int RowTop(int frameTop, int row) { return 2355 - frameTop + row * kRowPitch; }

void AddChannelPanels(std::vector<ControlSpec>& c) {
  using namespace buttons;
  c.push_back({Kind::Frame, "Frame3", "", {225, 2025, 2895, 4500}, texts::kFrameTemps, {}, {}, kFramePt});
  c.push_back({Kind::Frame, "Frame2", "", {3240, 2025, 3135, 4500}, texts::kFrameOffsets,
               texts::kOffsetPanelHint, {}, kFramePt});
  c.push_back({Kind::Frame, "Frame4", "", {6480, 1980, 3630, 4545}, texts::kFrameTypes, {}, {}, kFramePt});

  for (int i = 0; i < Module1::kChannelCount; ++i) {
    const std::string n = std::to_string(i + 1);
    const QString chName = "CH" + Num(i + 1);
    // Text boxes are 345 high at y; buttons are 375 high at y - 15. Both have their centre at y +
    // 172.5, so a row reads level.
    int y = RowTop(2025, i);
    c.push_back({Kind::TextBox, "CH" + n, "Frame3", {150, y, 1275, 345}, "", {}, {}, kFramePt, true});
    c.push_back({Kind::Button, kTempRead[i], "Frame3", {1545, y - 15, 1200, 375}, "读取" + chName, {}, {},
                 kFramePt});

    c.push_back({Kind::Button, kOffsetSet[i], "Frame2", {120, y - 15, 765, 375}, texts::kSet, {}, {}, kFramePt});
    c.push_back({Kind::TextBox, "just" + n, "Frame2", {975, y, 1155, 345}, "0", texts::kOffsetHint, {},
                 kFramePt, true});
    c.push_back({Kind::Button, kOffsetRead[i], "Frame2", {2220, y - 15, 795, 375}, texts::kRead, {}, {}, kFramePt});

    // The type panel's frame starts at 1980, so its rows use their own top.
    int yt = RowTop(1980, i);
    c.push_back({Kind::Button, kTypeSet[i], "Frame4", {120, yt - 15, 765, 375}, texts::kSet, {}, {}, kFramePt});
    c.push_back({Kind::DropCombo, "Array_type_CH" + n, "Frame4", {975, yt - 15, 1200, 375},
                 texts::kChoosePrompt, {}, texts::SensorTypes(), kFramePt});
    c.push_back({Kind::Button, kTypeRead[i], "Frame4", {2265, yt - 15, 1245, 375}, "读取" + chName, {}, {},
                 kFramePt});
  }
  // The whole-panel buttons sit under the eighth row. The Reset buttons sit at top 0, in the
  // frame's caption line.
  c.push_back({Kind::Button, "Command12", "Frame3", {150, 3900, 2595, 450}, texts::kReadAll, {}, {}, kFramePt});
  c.push_back({Kind::Button, "Command24", "Frame2", {2280, 0, 735, 270}, "Reset", {}, {}, kSmallPt});
  c.push_back({Kind::Button, "Command19", "Frame2", {120, 3900, 1395, 450}, texts::kSetAll, {}, {}, kFramePt});
  c.push_back({Kind::Button, "Command22", "Frame2", {1620, 3900, 1395, 450}, texts::kReadAll, {}, {}, kFramePt});
  c.push_back({Kind::Button, "Command56", "Frame4", {2775, 0, 735, 270}, "Reset", {}, {}, kSmallPt});
  c.push_back({Kind::Button, "Command55", "Frame4", {120, 3945, 1620, 450}, texts::kSetAll, {}, {}, kFramePt});
  c.push_back({Kind::Button, "Command54", "Frame4", {1890, 3945, 1620, 450}, texts::kReadAll, {}, {}, kFramePt});
}

// A module group: a frame with a set button, a value control and a read button (either
// button may be missing).
void AddModuleGroup(std::vector<ControlSpec>& c, const char* frame, Twips place, const QString& caption,
                    const char* setButton, ControlSpec value, const char* readButton, int rowTop) {
  // The set button fills from 120 to 90 short of the value control. For Frame5 the value is at
  // 885, so the button is 675 wide. The read button starts at 885 + 1035 + 90 = 2010 and is 2910 -
  // 2010 - 120 = 780 wide.
  c.push_back({Kind::Frame, frame, "", place, caption, {}, {}, kFramePt});
  if (setButton) {
    c.push_back({Kind::Button, setButton, frame, {120, rowTop, value.place.left - 210, 375}, texts::kSet, {}, {},
                 kFramePt});
  }
  // The value spec's parent, top and font size are replaced here, whatever the caller gave.
  value.parent = frame;
  value.place.top = rowTop;
  value.pointSize = kFramePt;
  c.push_back(value);
  const int readLeft = value.place.left + value.place.width + 90;
  c.push_back({Kind::Button, readButton, frame, {readLeft, rowTop, place.width - readLeft - 120, 375},
               texts::kRead, {}, {}, kFramePt});
}

std::vector<ControlSpec> MakeControls() {
  std::vector<ControlSpec> c;
  c.push_back({Kind::Label, "Label5", "", {225, 120, 9840, 615}, texts::kTitleLabel, {}, {}, 27.75, true, true});

  // Port panel
  c.push_back({Kind::Frame, "Frame1", "", {240, 840, 3810, 1095}, texts::kFramePort, {}, {}, kSmallPt});
  c.push_back({Kind::DropList, "ComboPort", "Frame1", {120, 270, 1215, 330}, "", {}, {}, kSmallPt});
  c.push_back({Kind::DropList, "Combt", "Frame1", {1425, 270, 1215, 330}, "", texts::kNo43000,
               texts::PortRates(), kSmallPt});
  c.push_back({Kind::DropList, "StopBit", "Frame1", {2730, 270, 960, 330}, "", texts::kPcStopBitHint,
               {"1", "2"}, kSmallPt});
  c.push_back({Kind::Button, "cmdClosePort", "Frame1", {120, 660, 1215, 345}, texts::kClose, {}, {}, kSmallPt});
  c.push_back({Kind::Button, "cmdOpenPort", "Frame1", {1425, 660, 1215, 345}, texts::kOpen, {}, {}, kSmallPt});
  c.push_back({Kind::DropList, "Parity", "Frame1", {2730, 660, 960, 330}, "", texts::kParityHint,
               {"None", "Odd", "Even"}, kSmallPt});
  c.push_back({Kind::Button, "Command1", "", {4200, 1080, 1215, 495}, texts::kAutoDetect,
               texts::kCloseFirstHint, {}, kSmallPt, false, false, true});

  // The tools menu, in the free space between the port panel and the station
  c.push_back({Kind::Button, "cmdTools", "", {5640, 1080, 1215, 495}, texts::kTools, {}, {}, kSmallPt});

  // Target station and restart
  c.push_back({Kind::Frame, "Frame15", "", {7560, 960, 975, 810}, texts::kFrameStation, {}, {}, kFramePt});
  c.push_back({Kind::TextBox, "Slaveaddr", "Frame15", {120, 300, 735, 375}, "0", texts::kStationHint, {},
               kFramePt, true});
  c.push_back({Kind::Button, "Command59", "", {8760, 1080, 1335, 615}, texts::kRestart, {}, {}, kFramePt});

  AddChannelPanels(c);

  AddModuleGroup(c, "Frame5", {225, 6615, 2910, 855}, texts::kFrameStationAddr, "Command21",
                 {Kind::TextBox, "fhGPRSaddr", "", {885, 0, 1035, 345}, "", {}, {}, 0, true}, "Command20", 330);
  AddModuleGroup(c, "Frame7", {3240, 6615, 3135, 855}, texts::kFrameBaud, "Command6",
                 {Kind::DropList, "bt", "", {975, 0, 1245, 345}, "", texts::kNo43000, texts::ModuleRates(), 0},
                 "Command7", 330);
  AddModuleGroup(c, "Frame6", {6435, 6615, 3375, 855}, texts::kFrameModuleTemp, nullptr,
                 {Kind::TextBox, "NtcTemp", "", {240, 0, 1890, 345}, "", {}, {}, 0, true}, "Command25", 330);
  AddModuleGroup(c, "Frame11", {240, 7560, 2895, 810}, "ID", nullptr,
                 {Kind::TextBox, "random_ID", "", {240, 0, 1560, 345}, "", texts::kRandomIdHint, {}, 0, true},
                 "Command58", 300);
  AddModuleGroup(c, "Frame24", {3240, 7560, 3135, 855}, texts::kFrameStop, "Command64",
                 {Kind::DropList, "usart_stop", "", {975, 0, 1245, 345}, "", texts::kStopHint,
                  texts::ModuleStopBits(), 0},
                 "Command65", 330);
  AddModuleGroup(c, "Frame23", {6480, 7560, 3375, 795}, texts::kFrameParity, "Command60",
                 {Kind::DropList, "usart_PS", "", {975, 0, 1245, 345}, "", {}, texts::ModuleParities(), 0},
                 "Command57", 300);

  c.push_back({Kind::Monitor, "txtMonitor", "", {225, 8520, 9690, 1605}, texts::kMonitorStart, {}, {}, kSmallPt});
  // Made after the monitor: the button overlaps the monitor's top edge and stays in front.
  c.push_back({Kind::Button, "Command23", "", {8640, 8400, 825, 330}, "CLR", {}, {}, kSmallPt});
  return c;
}

// Drop lists start with no selection. The editable combo does not add typed text as an item and
// shows the spec's text in its edit field. The monitor is read-only, has a scroll bar always
// shown, and turns CRLF into LF.
QWidget* Make(const ControlSpec& s, QWidget* parent) {
  switch (s.kind) {
    case Kind::Label: {
      auto* w = new QLabel(s.text, parent);
      if (s.centred) w->setAlignment(Qt::AlignCenter);
      return w;
    }
    case Kind::Frame:
      return new QGroupBox(s.text, parent);
    case Kind::Button:
      return new QPushButton(s.text, parent);
    case Kind::TextBox: {
      auto* w = new QLineEdit(s.text, parent);
      if (s.centred) w->setAlignment(Qt::AlignCenter);
      return w;
    }
    case Kind::DropList: {
      auto* w = new QComboBox(parent);
      w->addItems(s.items);
      w->setCurrentIndex(-1);
      return w;
    }
    case Kind::DropCombo: {
      auto* w = new QComboBox(parent);
      w->setEditable(true);
      w->setInsertPolicy(QComboBox::NoInsert);
      w->addItems(s.items);
      w->setCurrentIndex(-1);
      w->setEditText(s.text);
      return w;
    }
    case Kind::Monitor: {
      auto* w = new QPlainTextEdit(parent);
      w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      w->setReadOnly(true);
      w->setPlainText(QString(s.text).replace("\r\n", "\n"));
      return w;
    }
  }
  // Reached only for a Kind value outside the cases above.
  return nullptr;
}

}  // namespace

const std::vector<ControlSpec>& MainWindowControls() {
  static const std::vector<ControlSpec> controls = MakeControls();
  return controls;
}

std::map<std::string, QWidget*> BuildControls(QWidget* window, const std::vector<ControlSpec>& specs) {
  std::map<std::string, QWidget*> byName;
  for (const auto& s : specs) {
    // at() throws std::out_of_range when the parent has not been made yet, so the order of specs
    // matters.
    QWidget* parent = s.parent.empty() ? window : byName.at(s.parent);
    QWidget* w = Make(s, parent);
    w->setObjectName(QString::fromStdString(s.name));
    // Each widget gets its own font of the same face, with the spec's size and weight.
    QFont f(units::kSongFace);
    f.setPointSizeF(s.pointSize);
    f.setBold(s.bold);
    w->setFont(f);
    if (!s.tooltip.isEmpty()) w->setToolTip(s.tooltip);
    w->setGeometry(Px(s.place.left), Px(s.place.top), Px(s.place.width), Px(s.place.height));
    if (s.hidden) w->hide();
    // A later spec with the same name replaces the earlier one's map entry; both widgets remain.
    byName[s.name] = w;
  }
  return byName;
}

}  // namespace tq70::layout
