/*
 * Draws a RecordPage as a PDF/A-1b document in memory. Composer measures each piece against the
 * QPdfWriter and turns it into a Block that knows its height and how to draw itself.
 * RecordPdfBytes gives every block a page and a top before painting, so each page's furniture
 * knows the page count. The bytes then pass through DeclarePdfA1b, and WriteRecordFiles saves them
 * with the record's JSON.
 */
#include "record/RecordPdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "record/PdfInfo.h"
#include "record/SongFaces.h"

namespace tq70::record {
namespace {

// A "\n" of the page's texts is a line break of the layout.
QString Q(const std::string& text) { return QString::fromStdString(text).replace(QLatin1Char('\n'), QChar::LineSeparator); }

// A Song (Ming) face when the system has one, as the console's window uses.
QString SongFamily() {
  const QStringList families = QFontDatabase::families();
  const QStringList wanted = QStringList{QStringLiteral("SimSun"), QStringLiteral("宋体")} + SongStandIns();
  for (const QString& family : wanted)
    if (families.contains(family)) return family;
  return QFont().family();
}

// Text laid out in a width, wrapped at words or, for a word longer than the line, anywhere.
struct Wrapped {
  // QTextLayout cannot be copied, so the layout is shared: the drawing lambdas capture Wrapped by
  // value and keep the same laid-out text alive after Wrap returns.
  std::shared_ptr<QTextLayout> layout;
  qreal height = 0;
};

Wrapped Wrap(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
             Qt::Alignment alignment = Qt::AlignLeft) {
  // Laid out for the writer, so heights and widths are in its device units (300 per inch), the
  // same units the pages are placed in.
  auto layout = std::make_shared<QTextLayout>(text, font, device);
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  qreal y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return {layout, y};
}

// One piece of a page: how tall it is and how it is drawn at a height. Pieces never split:
// one that does not fit on the page goes to the next.
struct Block {
  qreal height = 0;
  std::function<void(QPainter&, qreal top)> draw;
};

class Composer {
 public:
  Composer(const module::RecordPage& page, QPdfWriter& writer)
      : page_(page), device_(&writer), width_(writer.width()), family_(SongFamily()) {
    // Device units per point: at 300 dpi about 4.17, so the gap is 25 units and the pad about 8.3.
    const qreal point = writer.resolution() / 72.0;
    gap_ = 6 * point;
    pad_ = 2 * point;
  }

  QFont Font(qreal points, bool bold = false) const {
    QFont font(family_);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
  }

  std::vector<Block> Blocks() {
    std::vector<Block> blocks;
    blocks.push_back(Text(Q(page_.title), Font(16, true), gap_));
    for (const auto& section : page_.before) Section(section, blocks);
    blocks.push_back(Table());
    for (const auto& section : page_.after) Section(section, blocks);
    for (const std::string& who : page_.signatures) blocks.push_back(Signature(Q(who)));
    return blocks;
  }

  // The record number at the head, the tool and "第 1 页 共 2 页" at the foot.
  qreal HeadHeight() const { return Wrap(QStringLiteral("0"), Font(8), device_, width_).height + gap_; }
  // The record number sits top right; the footer text and the page number share one top at the
  // foot, left and right.
  void Furniture(QPainter& painter, int page, int pages, qreal bottom) const {
    const QFont small = Font(8);
    Wrap(Q(page_.number), small, device_, width_, Qt::AlignRight).layout->draw(&painter, QPointF(0, 0));
    const Wrapped foot = Wrap(Q(page_.footer), small, device_, width_);
    foot.layout->draw(&painter, QPointF(0, bottom - foot.height));
    Wrap(Q(module::PageNumberText(page, pages, page_.language)), small, device_, width_, Qt::AlignRight)
        .layout->draw(&painter, QPointF(0, bottom - foot.height));
  }

 private:
  Block Text(const QString& text, const QFont& font, qreal after) const {
    const Wrapped w = Wrap(text, font, device_, width_);
    return {w.height + after, [w](QPainter& p, qreal top) { w.layout->draw(&p, QPointF(0, top)); }};
  }

  // A heading and its fields, one block a field; the heading goes with the first field, so
  // that it never stands alone at the foot of a page.
  void Section(const module::RecordSection& section, std::vector<Block>& blocks) const {
    const Block heading = Text(Q(section.heading), Font(11, true), pad_);
    const QFont body = Font(9.5);
    const qreal labelWidth = LabelWidth();
    for (const auto& [label, value] : section.fields) {
      const Wrapped l = Wrap(Q(label), body, device_, labelWidth);
      const Wrapped v = Wrap(Q(value), body, device_, width_ - labelWidth);
      // A field row is as tall as the taller of its label and its value, plus the pad.
      blocks.push_back({std::max(l.height, v.height) + pad_, [l, v, labelWidth](QPainter& p, qreal top) {
                          l.layout->draw(&p, QPointF(0, top));
                          v.layout->draw(&p, QPointF(labelWidth, top));
                        }});
      // The binding refers into the pair itself, so its address matches the front pair's only for
      // the first field.
      if (&label == &section.fields.front().first) {
        Block& first = blocks.back();
        // The first field's block now draws the heading at its top and the field below, and grows
        // by the heading's height.
        first.draw = [heading, field = first.draw](QPainter& p, qreal top) {
          heading.draw(p, top);
          field(p, top + heading.height);
        };
        first.height += heading.height;
      }
    }
    blocks.back().height += gap_;
  }

  // One column of labels for every section, as wide as the widest label.
  qreal LabelWidth() const {
    qreal widest = 0;
    for (const auto* sections : {&page_.before, &page_.after})
      for (const auto& section : *sections)
        for (const auto& [label, value] : section.fields)
          widest = std::max(widest, Wrap(Q(label), Font(9.5), device_, width_).layout->maximumWidth());
    // Three gaps past the widest label, capped at a third of the width: about 685 of A4's roughly
    // 2055 units, so a widest label of 400 gives 475.
    return std::min(widest + 3 * gap_, width_ / 3);
  }

  // The channel table: the header and the eight rows, each cell wrapped in its column,
  // ruled round and between the cells; always one piece.
  Block Table() const {
    int total = 0;
    for (const int w : page_.columnWeights) total += w;
    std::vector<qreal> lefts{0};
    // Column edges in proportion to the weights: 2, 1, 1 over 2055 units give 0, 1027.5, 1541.25,
    // 2055; the max with 1 avoids dividing by zero.
    for (const int w : page_.columnWeights) lefts.push_back(lefts.back() + width_ * w / std::max(total, 1));
    struct Line {
      std::vector<Wrapped> cells;
      qreal height = 0;
    };
    std::vector<Line> lines;
    const auto add = [&](const std::vector<std::string>& texts, const QFont& font) {
      Line line;
      // Texts past the last column are dropped; a row with fewer texts than columns leaves the
      // rest blank.
      for (std::size_t c = 0; c + 1 < lefts.size() && c < texts.size(); ++c) {
        line.cells.push_back(Wrap(Q(texts[c]), font, device_, lefts[c + 1] - lefts[c] - 2 * pad_, Qt::AlignHCenter));
        line.height = std::max(line.height, line.cells.back().height + 2 * pad_);
      }
      lines.push_back(line);
    };
    add(page_.header, Font(8, true));
    for (const auto& row : page_.rows) add(row, Font(8));
    qreal height = 0;
    for (const Line& l : lines) height += l.height;
    const qreal pad = pad_;
    // Two gaps are reserved below the table; the drawing uses only its own height.
    return {height + 2 * gap_, [lines, lefts, height, pad](QPainter& p, qreal top) {
              qreal y = top;
              for (const Line& l : lines) {
                for (std::size_t c = 0; c < l.cells.size(); ++c) l.cells[c].layout->draw(&p, QPointF(lefts[c] + pad, y + pad));
                y += l.height;
                p.drawLine(QPointF(0, y), QPointF(lefts.back(), y));
              }
              p.drawRect(QRectF(0, top, lefts.back(), height));
              for (std::size_t c = 1; c + 1 < lefts.size(); ++c) p.drawLine(QPointF(lefts[c], top), QPointF(lefts[c], top + height));
            }};
  }

  // "调试人员签字: ______________   日期: __________", with room above the line to sign.
  Block Signature(const QString& who) const {
    const QFont body = Font(9.5);
    const Wrapped label = Wrap(who + QStringLiteral(":"), body, device_, width_ / 2);
    const Wrapped date = Wrap(Q(page_.dateLabel) + QStringLiteral(":"), body, device_, width_ / 4);
    // Room is three times the label's height; the label is drawn to end on the signing line,
    // leaving twice its height above to sign in.
    const qreal room = 3 * label.height;
    const qreal width = width_;
    return {room + gap_, [label, date, room, width](QPainter& p, qreal top) {
              const qreal base = top + room - label.height;
              const qreal labelWidth = label.layout->maximumWidth() + 8;
              label.layout->draw(&p, QPointF(0, base));
              // The signing line runs from 8 units past the label to 60% of the width; the date
              // starts at 65%, its line reaching the right edge.
              p.drawLine(QPointF(labelWidth, top + room), QPointF(width * 0.6, top + room));
              date.layout->draw(&p, QPointF(width * 0.65, base));
              p.drawLine(QPointF(width * 0.65 + date.layout->maximumWidth() + 8, top + room), QPointF(width, top + room));
            }};
  }

  // Held by reference: the page must outlive the Composer, as it does within RecordPdfBytes.
  const module::RecordPage& page_;
  QPaintDevice* device_;
  qreal width_;
  QString family_;
  qreal gap_ = 0, pad_ = 0;
};

}  // namespace

std::optional<std::string> RecordPdfBytes(const module::RecordPage& page, std::string& why) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer and painter live in this block, so the PDF is finished in the buffer before the
    // bytes are read below.
    QPdfWriter writer(&buffer);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(Q(page.title + " " + page.number));
    writer.setCreator(Q(page.footer));
    Composer composer(page, writer);
    const std::vector<Block> blocks = composer.Blocks();
    // Pages first, so that each can say how many there are.
    const qreal top = composer.HeadHeight(), bottom = writer.height() - composer.HeadHeight();
    std::vector<std::pair<int, qreal>> places;
    int pages = 1;
    qreal y = top;
    for (const Block& b : blocks) {
      // A block moves on only when it overflows and is not already at the top, so a block taller
      // than the space stays where it starts.
      if (y + b.height > bottom && y > top) {
        ++pages;
        y = top;
      }
      places.emplace_back(pages, y);
      y += b.height;
    }
    QPainter painter;
    // Failure here returns nothing with why set; no page has been drawn yet.
    if (!painter.begin(&writer)) {
      why = "the PDF writer could not start";
      return std::nullopt;
    }
    for (int p = 1; p <= pages; ++p) {
      if (p > 1) writer.newPage();
      // The furniture uses the full height, while blocks stay above the bottom reserved for the
      // foot.
      composer.Furniture(painter, p, pages, writer.height());
      for (std::size_t i = 0; i < blocks.size(); ++i)
        if (places[i].first == p) blocks[i].draw(painter, places[i].second);
    }
    painter.end();
  }
  const std::string pdf = bytes.toStdString();
  // When the bytes are not laid out as DeclarePdfA1b expects, Qt's own output is returned
  // unchanged.
  return DeclarePdfA1b(pdf).value_or(pdf);
}

bool WriteRecordFiles(const module::CommissioningRecord& record, module::Language language, const std::string& pdfPath,
                      std::string& why) {
  const auto pdf = RecordPdfBytes(module::LayOutRecord(record, language), why);
  if (!pdf) {
    why = pdfPath + ": " + why;
    return false;
  }
  // The PDF and the record's JSON go to SaveRecordFiles together, the JSON at the path it derives
  // beside the PDF.
  return module::SaveRecordFiles({{pdfPath, *pdf}, {module::JsonPathBeside(pdfPath), module::RecordJson(record)}}, why,
                                 language);
}

}  // namespace tq70::record
