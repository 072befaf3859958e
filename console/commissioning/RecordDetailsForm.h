#pragma once
// The technician's part of a commissioning record: their name, the site or note, the
// reference instrument (kind, name, serial number, calibration due date, uncertainty) and
// the tolerance the channels are judged by. Entered once and kept in the settings
// ([Record]) for the next record; the record window and the batch window both show it.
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
  explicit RecordDetailsForm(ConsolePlatform& platform, QWidget* parent = nullptr);

  // The details as typed, or nothing with `why` (a due date that is no date, ...).
  std::optional<module::RecordDetails> Details(QString& why) const;
  // Keeps what is typed for the next record.
  void Remember();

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

  ConsolePlatform& platform_;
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
