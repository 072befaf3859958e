/*
 * Wraps Qt's standard file dialogs behind IFileChooser, each returning the chosen path or an empty
 * string when cancelled. The save dialog does not confirm overwrites, since the caller asks about
 * that itself.
 */
#include "console/FileChooser.h"

#include <QFileDialog>

namespace tq70 {

QString QtFileChooser::SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                                const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtFileChooser::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString QtFileChooser::ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace tq70
