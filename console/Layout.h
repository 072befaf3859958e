#pragma once
// The main window's controls as data: kind, name, containing frame, place in twips, texts, list entries, tooltip and font. BuildControls() makes
// the widgets from it; the window and the tests find them by name.
#include <map>
#include <string>
#include <vector>

#include <QStringList>

#include "console/WindowUnits.h"

class QWidget;

namespace tq70::layout {

enum class Kind { Label, Frame, Button, TextBox, DropList, DropCombo, Monitor };

struct Twips {
  int left, top, width, height;
};

struct ControlSpec {
  Kind kind;
  std::string name;
  std::string parent;  // "" for the window itself
  Twips place;
  QString text;
  QString tooltip;
  QStringList items;
  double pointSize;
  bool centred = false;
  bool bold = false;
  bool hidden = false;
};

inline constexpr int kClientWidthTwips = 10275;
inline constexpr int kClientHeightTwips = 10395;
using units::Px;

const std::vector<ControlSpec>& MainWindowControls();

// Creates every control under window (frames before their children) and returns them by name.
std::map<std::string, QWidget*> BuildControls(QWidget* window, const std::vector<ControlSpec>& specs);

}  // namespace tq70::layout
