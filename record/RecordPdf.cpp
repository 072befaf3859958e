#include "record/RecordPdf.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

#include "record/SongFaces.h"

namespace tq70::record {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A Song (Ming) face when the system has one, as the console's window uses.
QString SongFamily() {
  const QStringList families = QFontDatabase::families();
  const QStringList wanted = QStringList{QStringLiteral("SimSun"), QStringLiteral("宋体")} + SongStandIns();
  for (const QString& family : wanted)
    if (families.contains(family)) return family;
  return QFont().family();
}

void Draw(QPainter& painter, const module::RecordPage& page, int width) {
  const QString family = SongFamily();
  QFont title(family, 18, QFont::Bold);
  QFont body(family, 10);
  QFont small(family, 8);
  int y = 0;
  painter.setFont(title);
  const int titleHeight = painter.fontMetrics().height();
  painter.drawText(QRect(0, y, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, Q(page.title));
  y += titleHeight * 2;

  painter.setFont(body);
  const int line = painter.fontMetrics().height() * 3 / 2;
  int labelWidth = 0;
  for (const auto& [label, value] : page.fields)
    labelWidth = std::max(labelWidth, painter.fontMetrics().horizontalAdvance(Q(label)));
  labelWidth += line;
  for (const auto& [label, value] : page.fields) {
    painter.drawText(QRect(0, y, labelWidth, line), Qt::AlignLeft | Qt::AlignTop, Q(label));
    const QRect valueBox(labelWidth, y, width - labelWidth, line * 3);
    const QRect used = painter.boundingRect(valueBox, Qt::AlignLeft | Qt::TextWordWrap, Q(value));
    painter.drawText(valueBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(value));
    y += std::max(line, used.height() + line / 3);
  }
  y += line;

  // The channel table: equal columns, a rule under the header and round the table.
  const int columns = static_cast<int>(page.header.size());
  const int columnWidth = width / std::max(columns, 1);
  const int top = y;
  painter.setFont(QFont(family, 10, QFont::Bold));
  for (int c = 0; c < columns; ++c)
    painter.drawText(QRect(c * columnWidth, y, columnWidth, line), Qt::AlignCenter, Q(page.header[static_cast<std::size_t>(c)]));
  y += line;
  painter.drawLine(0, y, columns * columnWidth, y);
  painter.setFont(body);
  for (const auto& row : page.rows) {
    for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
      painter.drawText(QRect(c * columnWidth, y, columnWidth, line), Qt::AlignCenter, Q(row[static_cast<std::size_t>(c)]));
    y += line;
  }
  painter.drawRect(0, top, columns * columnWidth, y - top);

  painter.setFont(small);
  painter.drawText(QRect(0, y + line, width, line), Qt::AlignLeft | Qt::AlignVCenter, Q(page.footer));
}

}  // namespace

bool WriteRecordPdf(const module::RecordPage& page, const std::string& path, std::string& why) {
  const QString target = Q(path);
  const QFileInfo info(target);
  QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  if (!temporary.open()) {
    why = temporary.errorString().toStdString();
    return false;
  }
  {
    QPdfWriter writer(&temporary);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(Q(page.title));
    writer.setCreator(Q(page.footer));
    QPainter painter;
    if (!painter.begin(&writer)) {
      why = "the PDF writer could not start";
      return false;
    }
    Draw(painter, page, writer.width());
    painter.end();
  }
  if (!temporary.flush() || temporary.error() != QFileDevice::NoError) {
    why = temporary.errorString().toStdString();
    return false;
  }
  temporary.close();
  temporary.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  if (std::rename(temporary.fileName().toLocal8Bit().constData(), path.c_str()) != 0) {
    why = "cannot replace the file";
    return false;
  }
  temporary.setAutoRemove(false);
  return true;
}

}  // namespace tq70::record
