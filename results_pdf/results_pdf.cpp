#include "results_pdf/results_pdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <memory>

namespace vintok::results_pdf {
namespace {

using ranking::PrintedClass;
using ranking::PrintedResults;
using ranking::PrintedRow;

constexpr int kDpi = 300;
constexpr double kMarginMillimetres = 15;
constexpr double kRowPoints = 10;  // the rows' type size

// Font support needs a Qt application; a command-line program has none, and
// no display: the offscreen platform serves for drawing into a PDF. On
// Windows the windows platform needs no display either, finds the system's
// fonts, and is the one that the zip carries beside the tools.
void EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
#ifndef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  static int argc = 1;
  static char name[] = "vintok-results";
  static char* argv[] = {name, nullptr};
  // Its start-up talks of a desktop session that a console has no need of
  // (XDG_RUNTIME_DIR); the tool's standard error is for the results.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
          std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
      });
  static const std::unique_ptr<QGuiApplication> application =
      std::make_unique<QGuiApplication>(argc, argv);
  qInstallMessageHandler(previous);
}

// The reader window's own sans-serif.
QFont ListFont(double points, bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

// Draws the list page by page, top to bottom.
class PageWriter {
 public:
  explicit PageWriter(QPdfWriter& writer)
      : writer_(writer),
        painter_(&writer),
        width_(writer.width()),
        height_(writer.height()),
        row_(QFontMetricsF(ListFont(kRowPoints, false), &writer).height() * 1.15) {
    // Column starts as shares of the width: Pos, No, Name, Club, Foxes, Time, Status.
    for (const double share : {0.0, 0.06, 0.14, 0.44, 0.68, 0.76, 0.86})
      columns_.push_back(share * width_);
  }

  void Title(const PrintedResults& printed) {
    Line(Text(printed.title), ListFont(16, true), row_ * 2);
    Line(Text(printed.subtitle), ListFont(kRowPoints, false), row_ * 2);
  }

  void Class(const PrintedClass& printedClass) {
    const double whole = row_ * (2.5 + static_cast<double>(printedClass.rows.size()));
    // A class that fits on a page is not split across two.
    if (y_ > 0 && y_ + whole > height_ && whole <= height_) NewPage();
    Heading(Text(printedClass.heading));
    for (const PrintedRow& row : printedClass.rows) {
      if (y_ + row_ > height_) {
        NewPage();
        Heading(Text(printedClass.heading) + QStringLiteral(" (continued)"));
      }
      Row({row.position, row.startNumber, row.name, row.club, row.foxes, row.time, row.status},
          false);
    }
    y_ += row_ / 2;
  }

  void Notes(const std::vector<ranking::NoteGroup>& notes) {
    for (const ranking::NoteGroup& group : notes) {
      if (y_ + row_ * 2 > height_) NewPage();
      Line(Text(group.heading), ListFont(kRowPoints + 1, true), row_ * 1.5);
      for (const std::string& line : group.lines) Wrapped(Text(line));
      y_ += row_ / 2;
    }
  }

 private:
  void NewPage() {
    writer_.newPage();
    y_ = 0;
  }

  void Line(const QString& text, const QFont& font, double advance) {
    painter_.setFont(font);
    painter_.drawText(QPointF(0, y_ + QFontMetricsF(font, &writer_).ascent()), text);
    y_ += advance;
  }

  // A note may be longer than the width: it goes on over lines.
  void Wrapped(const QString& text) {
    const QFont font = ListFont(kRowPoints, false);
    painter_.setFont(font);
    const QRectF bounds = painter_.boundingRect(QRectF(0, 0, width_, height_),
                                                Qt::TextWordWrap | Qt::AlignLeft, text);
    if (y_ + bounds.height() > height_) NewPage();
    painter_.drawText(QRectF(0, y_, width_, bounds.height()), Qt::TextWordWrap | Qt::AlignLeft,
                      text);
    y_ += bounds.height();
  }

  void Heading(const QString& heading) {
    Line(heading, ListFont(kRowPoints + 2, true), row_ * 1.4);
    std::vector<std::string> titles = ranking::PrintedColumns();
    Row({titles[0], titles[1], titles[2], titles[3], titles[4], titles[5], titles[6]}, true);
  }

  void Row(const std::vector<std::string>& cells, bool bold) {
    const QFont font = ListFont(kRowPoints, bold);
    painter_.setFont(font);
    const QFontMetricsF metrics(font, &writer_);
    const double baseline = y_ + metrics.ascent();
    for (size_t c = 0; c < cells.size(); ++c) {
      const double left = columns_[c];
      const double right = c + 1 < columns_.size() ? columns_[c + 1] : width_;
      const QString text = metrics.elidedText(Text(cells[c]), Qt::ElideRight,
                                              right - left - metrics.averageCharWidth());
      painter_.drawText(QPointF(left, baseline), text);
    }
    y_ += row_;
  }

  QPdfWriter& writer_;
  QPainter painter_;
  double width_, height_, row_;
  std::vector<double> columns_;
  double y_ = 0;
};

}  // namespace

std::string ResultsPdf(const PrintedResults& printed) {
  EnsureQtApplication();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginMillimetres, kMarginMillimetres, kMarginMillimetres, kMarginMillimetres),
        QPageLayout::Millimeter));
    writer.setTitle(Text(printed.title));
    writer.setCreator(QStringLiteral("vintok-results"));
    PageWriter pages(writer);
    pages.Title(printed);
    for (const PrintedClass& printedClass : printed.classes) pages.Class(printedClass);
    pages.Notes(printed.notes);
  }
  const QByteArray bytes = buffer.data();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace vintok::results_pdf
