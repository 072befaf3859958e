#pragma once
// A file chooser that answers with the paths a test set, counting the questions.
#include <QString>

#include "console/FileChooser.h"

namespace tq70::test {

class ChosenFiles final : public IFileChooser {
 public:
  QString toSave;  // empty: the operator cancels
  QString toOpen;
  QString folder;
  int asked = 0;
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override {
    ++asked;
    return toSave;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override {
    ++asked;
    return toOpen;
  }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override {
    ++asked;
    return folder;
  }
};

}  // namespace tq70::test
