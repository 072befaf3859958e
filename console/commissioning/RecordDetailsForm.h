#pragma once
// The technician's part of a commissioning record: their name, the site or note, the
// reference instrument (kind, name, serial number, calibration due date, uncertainty) and
// the tolerance the channels are judged by. Entered once and kept in the settings
// ([Record]) for the next record; the record window and the batch window show it all, the
// calibration window the reference and the tolerance. Each shows what is kept when its
// window opens.
#include <optional>

#include <QWidget>

#include "console/Platform.h"
#include "module/CommissioningRecord.h"

class QComboBox;
class QFormLayout;
class QLineEdit;

namespace tq70 {

class RecordDetailsForm : public QWidget {
 public:
  enum class Rows { All, ReferenceOnly };
  explicit RecordDetailsForm(ConsolePlatform& platform, Rows rows = Rows::All, QWidget* parent = nullptr);

  // The details as typed, or nothing with `why` (a due date that is no date, ...).
  std::optional<module::RecordDetails> Details(QString& why) const;
  // Keeps what is typed (the rows shown) for the next record.
  void Remember();
  // Shows what is kept.
  void Load();

  QLineEdit* OperatorBox() const { return operator_; }
  QLineEdit* NoteBox() const { return note_; }
  QComboBox* KindList() const { return kind_; }
  QLineEdit* ReferenceNameBox() const { return name_; }
  QLineEdit* ReferenceSerialBox() const { return serial_; }
  QLineEdit* ReferenceDueBox() const { return due_; }
  QLineEdit* UncertaintyBox() const { return uncertainty_; }
  QComboBox* ToleranceList() const { return tolerance_; }
  QLineEdit* FixedToleranceBox() const { return fixed_; }

 private:
  QString Kept(const QString& key) const;
  void showEvent(QShowEvent* event) override;

  ConsolePlatform& platform_;
  Rows rows_;
  QLineEdit* operator_ = nullptr;
  QLineEdit* note_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* serial_ = nullptr;
  QLineEdit* due_ = nullptr;
  QLineEdit* uncertainty_ = nullptr;
  QComboBox* tolerance_ = nullptr;
  QLineEdit* fixed_ = nullptr;
};

}  // namespace tq70
