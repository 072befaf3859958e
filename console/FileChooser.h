#pragma once
// Choosing a file to write or to read, handed in like the message boxes
// (console/Platform.h) so that tests answer it.
#include <QString>

class QWidget;

namespace tq70 {

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // The path the operator chose, empty when cancelled. Replacing an existing file is
  // asked about by the caller, not here.
  virtual QString SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter) = 0;
  // The existing file the operator chose to read, empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;
  // The existing folder the operator chose, starting at `start`; empty when cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) = 0;
};

class QtFileChooser final : public IFileChooser {
 public:
  QString SaveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) override;
  QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override;
  QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) override;
};

}  // namespace tq70
