/*
 * Builds the technician's part of the record and ties it to the [Record] section of the settings.
 * Load fills the boxes from the settings when the form is built and again each time the program
 * shows it, so details kept by another window appear. Details reads the boxes into
 * module::RecordDetails and does not change the settings; Remember writes the boxes back.
 * Tolerances are chosen from a list whose last entry is a fixed value typed in the box beside it.
 */
#include "console/commissioning/RecordDetailsForm.h"

#include <QComboBox>
#include <QShowEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include "console/commissioning/CommissioningTexts.h"

namespace tq70 {
namespace {

constexpr auto kChinese = module::Language::Chinese;
const QString kSection = QStringLiteral("Record");
// The tolerance list: class 1, class 2, a fixed value (in the box beside it).
const char* const kToleranceKeys[] = {"class1", "class2"};
// This is the index of the fixed-value entry, which the constructor appends after the keys. Adding
// a key to kToleranceKeys moves that entry, and this number must follow it.
constexpr int kFixedTolerance = 2;

QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RecordDetailsForm::RecordDetailsForm(ConsolePlatform& platform, Rows rows, QWidget* parent)
    : QWidget(parent), platform_(platform), rows_(rows) {
  operator_ = new QLineEdit;
  note_ = new QLineEdit;
  note_->setMinimumWidth(360);
  kind_ = new QComboBox;
  // The first entry has no data. A kept kind that is empty or unknown therefore matches nothing,
  // and Load falls back to this entry.
  kind_->addItem(texts::kRecordKindNotSaid);
  for (const module::ReferenceKind kind : module::kReferenceKinds)
    kind_->addItem(Qs(module::ReferenceKindName(kind, kChinese)), QString::fromLatin1(module::ReferenceKindKey(kind)));
  name_ = new QLineEdit;
  serial_ = new QLineEdit;
  due_ = new QLineEdit;
  due_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
  uncertainty_ = new QLineEdit;
  tolerance_ = new QComboBox;
  for (const char* key : kToleranceKeys)
    tolerance_->addItem(Qs(module::ToleranceName(*module::ParseTolerance(key), kChinese)), QString::fromLatin1(key));
  tolerance_->addItem(texts::kRecordFixedTolerance);
  fixed_ = new QLineEdit;
  // The fixed box is enabled only while the fixed-value entry is chosen.
  connect(tolerance_, &QComboBox::currentIndexChanged, this,
          [this](int index) { fixed_->setEnabled(index == kFixedTolerance); });
  auto* toleranceRow = new QHBoxLayout;
  toleranceRow->addWidget(tolerance_, 1);
  toleranceRow->addWidget(fixed_);
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  // With ReferenceOnly the operator and note boxes are still made and filled by Load, but they are
  // not laid out and Remember does not save them.
  if (rows_ == Rows::All) {
    form->addRow(texts::kRecordOperator, operator_);
    form->addRow(texts::kRecordNote, note_);
  }
  form->addRow(texts::kRecordKind, kind_);
  form->addRow(texts::kRecordReferenceName, name_);
  form->addRow(texts::kRecordReferenceSerial, serial_);
  form->addRow(texts::kRecordReferenceDue, due_);
  form->addRow(texts::kRecordUncertainty, uncertainty_);
  form->addRow(texts::kRecordTolerance, toleranceRow);
  Load();
}

void RecordDetailsForm::Load() {
  operator_->setText(Kept(QStringLiteral("Operator")));
  note_->setText(Kept(QStringLiteral("Note")));
  // findData returns -1 when no entry matches; std::max turns that into entry 0, the not-given
  // choice.
  kind_->setCurrentIndex(std::max(0, kind_->findData(Kept(QStringLiteral("ReferenceKind")))));
  name_->setText(Kept(QStringLiteral("ReferenceName")));
  serial_->setText(Kept(QStringLiteral("ReferenceSerial")));
  due_->setText(Kept(QStringLiteral("ReferenceDue")));
  uncertainty_->setText(Kept(QStringLiteral("ReferenceUncertainty")));
  const auto kept = module::ParseTolerance(Kept(QStringLiteral("Tolerance")).toStdString());
  const bool fixed = kept && kept->kind == module::Tolerance::Kind::Fixed;
  // The fixed value picks index 2 and class 1 picks index 0. Everything else, including a missing
  // or unparsable setting, shows class 2.
  tolerance_->setCurrentIndex(fixed ? kFixedTolerance : kept && kept->kind == module::Tolerance::Kind::Class1 ? 0 : 1);
  fixed_->setText(fixed ? Qs(module::ToleranceKey(*kept)) : QString());
  fixed_->setEnabled(fixed);
}

void RecordDetailsForm::showEvent(QShowEvent* event) {
  // Another window may have kept new details since this one was last shown.
  if (!event->spontaneous()) Load();
  QWidget::showEvent(event);
}

QString RecordDetailsForm::Kept(const QString& key) const {
  // A key that is not in the settings reads as an empty string.
  return platform_.settings.Get(kSection, key).value_or(QString());
}

std::optional<module::RecordDetails> RecordDetailsForm::Details(QString& why) const {
  module::RecordDetails d;
  d.operatorName = operator_->text().trimmed().toStdString();
  d.note = note_->text().trimmed().toStdString();
  if (const auto kind = module::ParseReferenceKind(kind_->currentData().toString().toStdString())) d.reference.kind = *kind;
  d.reference.name = name_->text().trimmed().toStdString();
  d.reference.serial = serial_->text().trimmed().toStdString();
  d.reference.due = due_->text().trimmed().toStdString();
  // An empty due date is allowed; only a non-empty one must be a calendar date.
  if (!d.reference.due.empty() && !module::IsCalendarDate(d.reference.due)) {
    why = texts::kRecordBadDue;
    return std::nullopt;
  }
  // A blank uncertainty leaves the field unset; typed text must parse, or the whole Details call
  // fails.
  if (const QString typed = uncertainty_->text().trimmed(); !typed.isEmpty()) {
    d.reference.uncertainty = module::ParseUncertainty(typed.toStdString());
    if (!d.reference.uncertainty) {
      why = texts::kRecordBadUncertainty;
      return std::nullopt;
    }
  }
  // For the fixed entry the typed value is parsed; for a list entry its key ("class1" or "class2")
  // is parsed.
  const std::string tolerance = tolerance_->currentIndex() == kFixedTolerance
                                    ? fixed_->text().trimmed().toStdString()
                                    : tolerance_->currentData().toString().toStdString();
  const auto parsed = module::ParseTolerance(tolerance);
  if (!parsed) {
    why = texts::kRecordBadTolerance;
    return std::nullopt;
  }
  d.tolerance = *parsed;
  return d;
}

void RecordDetailsForm::Remember() {
  if (rows_ == Rows::All) {
    platform_.settings.Set(kSection, QStringLiteral("Operator"), operator_->text());
    platform_.settings.Set(kSection, QStringLiteral("Note"), note_->text());
  }
  // The tolerance is stored as the same string Details parses, so the next Load turns it back into
  // the same list entry and fixed value.
  const std::pair<const char*, QString> values[] = {
      {"ReferenceKind", kind_->currentData().toString()},
      {"ReferenceName", name_->text()},
      {"ReferenceSerial", serial_->text()},
      {"ReferenceDue", due_->text().trimmed()},
      {"ReferenceUncertainty", uncertainty_->text().trimmed()},
      {"Tolerance", tolerance_->currentIndex() == kFixedTolerance ? fixed_->text().trimmed()
                                                                   : tolerance_->currentData().toString()}};
  for (const auto& [key, value] : values) platform_.settings.Set(kSection, QString::fromLatin1(key), value);
}

}  // namespace tq70
