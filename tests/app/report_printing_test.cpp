#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintEngine>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "window/report_printer.h"
#include "window_harness.h"

using vintok::Edition;
using vintok::testing::ErrorBoxes;
using vintok::testing::Harness;
namespace window = vintok::window;

namespace {

QStringList WorkedExampleLines() {
  QFile file(QStringLiteral(VINTOK_TEST_DATA_DIR "/report_worked_example.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
  lines.removeLast();  // after the last line break
  return lines;
}

// The report font as the printer gets it, on a 96 dpi image: 13 pixels.
QFont PrinterFont() { return window::PrintFont(window::ReportFont(13), 96); }

bool IsInk(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Bounding box of the ink inside the frame (the frame itself left out).
QRect InkInside(const QImage& image, int top, int bottom) {
  QRect box;
  for (int y = std::max(top, 7); y < std::min(bottom, image.height() - 7); ++y) {
    for (int x = 7; x < image.width() - 7; ++x) {
      if (IsInk(image, x, y)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

QImage BlankPage(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Draws the report and keeps a picture of every page.
std::vector<QImage> DrawPages(const QStringList& lines, QSize size) {
  std::vector<QImage> pages;
  QImage image = BlankPage(size);
  QPainter painter(&image);
  window::DrawReport(painter, size, lines, PrinterFont(), [&] {
    pages.push_back(image.copy());
    painter.fillRect(image.rect(), Qt::white);
  });
  painter.end();
  pages.push_back(image);
  return pages;
}

// Checks the one-unit frame 5 units in from the edges, alone on its lines.
void VerifyFrame(const QImage& page) {
  const int right = page.width() - 6;
  const int bottom = page.height() - 6;
  for (int x = 5; x <= right; ++x) {
    QVERIFY2(IsInk(page, x, 5) && IsInk(page, x, bottom), qPrintable(QString::number(x)));
    QVERIFY(!IsInk(page, x, 4) && !IsInk(page, x, bottom + 1));
    if (x > 5 && x < right) QVERIFY(!IsInk(page, x, 6) && !IsInk(page, x, bottom - 1));
  }
  for (int y = 5; y <= bottom; ++y) {
    QVERIFY2(IsInk(page, 5, y) && IsInk(page, right, y), qPrintable(QString::number(y)));
    QVERIFY(!IsInk(page, 4, y) && !IsInk(page, right + 1, y));
  }
  QVERIFY(!IsInk(page, 6, 6));
}

// Checks that line i of `lines` stands in the band from 15 + i * h.
void VerifyLines(const QImage& page, const QStringList& lines) {
  const QFontMetrics metrics(PrinterFont(), &page);
  const int h = metrics.height();
  QCOMPARE(h, QFontMetrics(PrinterFont()).height());
  for (int i = 0; i < lines.size(); ++i) {
    const QRect ink = InkInside(page, 15 + i * h, 15 + (i + 1) * h);
    if (lines[i].trimmed().isEmpty()) {
      QVERIFY2(ink.isNull(), qPrintable(QString::number(i)));
      continue;
    }
    QVERIFY2(!ink.isNull(), qPrintable(lines[i]));
    QVERIFY2(ink.left() >= 15 && ink.left() <= 17, qPrintable(QString::number(ink.left())));
    const int width = metrics.horizontalAdvance(lines[i].trimmed());
    QVERIFY2(qAbs(ink.width() - width) <= 4, qPrintable(lines[i]));
  }
  // Nothing below the last line.
  QVERIFY(InkInside(page, 15 + int(lines.size()) * h, page.height()).isNull());
  QVERIFY(InkInside(page, 0, 15).isNull());
}

// A printer whose print system refuses a new page or the end of the job, as
// a spooler may: a page of 800 x 1000 units at 96 dpi that draws nothing.
class RefusingPrintEngine final : public QPaintEngine, public QPrintEngine {
 public:
  RefusingPrintEngine(bool refusesNewPage, bool refusesEnd)
      : refusesNewPage_(refusesNewPage), refusesEnd_(refusesEnd) {}

  bool begin(QPaintDevice*) override {
    state_ = QPrinter::Active;
    return true;
  }
  bool end() override {
    state_ = QPrinter::Idle;
    return !refusesEnd_;
  }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  Type type() const override { return User; }

  void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
  QVariant property(PrintEnginePropertyKey) const override { return {}; }
  bool newPage() override { return !refusesNewPage_; }
  bool abort() override { return true; }
  int metric(QPaintDevice::PaintDeviceMetric metric) const override {
    switch (metric) {
      case QPaintDevice::PdmWidth:
        return 800;
      case QPaintDevice::PdmHeight:
        return 1000;
      case QPaintDevice::PdmWidthMM:
        return 212;
      case QPaintDevice::PdmHeightMM:
        return 265;
      case QPaintDevice::PdmDepth:
        return 32;
      case QPaintDevice::PdmDevicePixelRatio:
        return 1;
      case QPaintDevice::PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 96;  // the resolutions
    }
  }
  QPrinter::PrinterState printerState() const override { return state_; }

 private:
  bool refusesNewPage_;
  bool refusesEnd_;
  QPrinter::PrinterState state_ = QPrinter::Idle;
};

class RefusingPrinter final : public QPrinter {
 public:
  explicit RefusingPrinter(RefusingPrintEngine& engine) { setEngines(&engine, &engine); }
};

int PdfPageCount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = file.readAll();
  const auto match = QRegularExpression(QStringLiteral("/Type /Pages[^>]*/Count (\\d+)"))
                         .match(QString::fromLatin1(pdf));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

class ReportPrintingTest : public QObject {
  Q_OBJECT

 private slots:
  void workedExampleLinesStandOneUnderTheOther() {
    const QStringList lines = WorkedExampleLines();
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.last(), QStringLiteral("KESTRIX timing system"));
    const std::vector<QImage> pages = DrawPages(lines, QSize(600, 800));
    QCOMPARE(pages.size(), size_t(1));
    VerifyFrame(pages[0]);
    VerifyLines(pages[0], lines);
  }

  void emptyReportPrintsTheFrameOnly() {
    const std::vector<QImage> pages = DrawPages({}, QSize(300, 200));
    QCOMPARE(pages.size(), size_t(1));
    VerifyFrame(pages[0]);
    QVERIFY(InkInside(pages[0], 0, 200).isNull());
  }

  void longReportContinuesOnTheNextPages() {
    // Lines of different lengths, so each can be told from its neighbours.
    QStringList lines;
    for (int i = 0; i < 60; ++i) lines << QString(i % 17 + 1, u'X');
    const QSize size(400, 300);
    const int h = QFontMetrics(PrinterFont()).height();
    const int perPage = (300 - 30) / h;
    const std::vector<QImage> pages = DrawPages(lines, size);
    QCOMPARE(int(pages.size()), (60 + perPage - 1) / perPage);
    for (size_t p = 0; p < pages.size(); ++p) {
      VerifyFrame(pages[p]);
      VerifyLines(pages[p], lines.mid(int(p) * perPage, perPage));
      // The text keeps the same margin from the bottom as from the top.
      QVERIFY(InkInside(pages[p], 300 - 15, 300).isNull());
    }
  }

  void wideLineContinuesOnTheNextLineInsideTheFrame() {
    // A line that a page 400 units wide cannot hold, before a short one.
    const QString wide = QStringLiteral("F12 (12)     12:30   12:30 ") + QString(60, u'W');
    const QSize size(400, 300);
    const std::vector<QImage> pages = DrawPages({wide, QStringLiteral("Z (31)")}, size);
    QCOMPARE(pages.size(), size_t(1));
    VerifyFrame(pages[0]);
    // Nothing between the text's right margin and the frame.
    for (int y = 7; y < 300 - 7; ++y) {
      for (int x = 400 - 15; x < 400 - 7; ++x)
        QVERIFY2(!IsInk(pages[0], x, y), qPrintable(QString::number(y)));
    }
    // The printed lines: broken after the blank, then between characters,
    // every character kept, the short line after them.
    QImage probe = BlankPage(size);
    const QStringList printed =
        window::PrintedLines({wide, QStringLiteral("Z (31)")}, PrinterFont(), &probe, 400 - 30);
    QVERIFY2(printed.size() >= 3, qPrintable(printed.join(u'|')));
    QCOMPARE(printed.first(), QStringLiteral("F12 (12)     12:30   12:30 "));
    QCOMPARE(printed.mid(0, printed.size() - 1).join(QString()), wide);
    QCOMPARE(printed.last(), QStringLiteral("Z (31)"));
    VerifyLines(pages[0], printed);
  }

  void pageStarts_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<std::vector<int>>("starts");
    QTest::newRow("empty") << 0 << 13 << 1000 << std::vector<int>{0};
    QTest::newRow("fits") << 11 << 13 << 1000 << std::vector<int>{0};
    QTest::newRow("exactly one page") << 20 << 10 << 230 << std::vector<int>{0};
    QTest::newRow("one more") << 21 << 10 << 230 << std::vector<int>{0, 20};
    QTest::newRow("five pages") << 100 << 10 << 230 << std::vector<int>{0, 20, 40, 60, 80};
    QTest::newRow("tiny page") << 3 << 50 << 40 << std::vector<int>{0, 1, 2};
  }

  void pageStarts() {
    QFETCH(int, lines);
    QFETCH(int, lineHeight);
    QFETCH(int, pageHeight);
    QFETCH(std::vector<int>, starts);
    QCOMPARE(window::ReportPageStarts(lines, lineHeight, pageHeight), starts);
  }

  void printFontKeepsTheScreenPointSize() {
    const QFont font = window::PrintFont(window::ReportFont(13), 96);
    QCOMPARE(font.pointSizeF(), 9.75);
    QVERIFY(font.bold());
    QCOMPARE(font.family(), window::ReportFont(13).family());
  }

  void pdfGetsEveryPage() {
    QTemporaryDir dir;
    const QString shortReport = dir.filePath(QStringLiteral("short.pdf"));
    {
      QPdfWriter writer(shortReport);
      window::PrintReport(writer, WorkedExampleLines(), PrinterFont());
    }
    QCOMPARE(PdfPageCount(shortReport), 1);

    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
    const QString longReport = dir.filePath(QStringLiteral("long.pdf"));
    QPdfWriter writer(longReport);
    writer.setResolution(300);
    const int h = QFontMetrics(PrinterFont(), &writer).height();
    const int perPage = (writer.height() - 30) / h;
    window::PrintReport(writer, lines, PrinterFont());
    QVERIFY(perPage < 200);
    QCOMPARE(PdfPageCount(longReport), (200 + perPage - 1) / perPage);
  }

  void refusedPrintJobIsAnError_data() {
    QTest::addColumn<bool>("refusesNewPage");
    QTest::addColumn<bool>("refusesEnd");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("error");
    QTest::newRow("new page refused")
        << true << false << 200 << QStringLiteral("The printer could not start a new page");
    QTest::newRow("end refused") << false << true << 11
                                 << QStringLiteral("The printer could not finish the print job");
    QTest::newRow("one page, nothing refused but new pages") << true << false << 11 << QString();
  }
  void refusedPrintJobIsAnError() {
    QFETCH(bool, refusesNewPage);
    QFETCH(bool, refusesEnd);
    QFETCH(int, lineCount);
    QFETCH(QString, error);
    QStringList lines;
    for (int i = 0; i < lineCount; ++i) lines << QStringLiteral("line %1").arg(i);
    RefusingPrintEngine engine(refusesNewPage, refusesEnd);
    RefusingPrinter printer(engine);
    QString thrown;
    try {
      window::PrintReport(printer, lines, PrinterFont());
    } catch (const std::runtime_error& e) {
      thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, error);
  }

  void printButtonPrintsTheReportArea() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("print.pdf"));
    ErrorBoxes boxes;
    Harness h;
    h.printer = [&] {
      auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(path);
      return printer;
    };
    QVERIFY(h.Show());
    // Before any read: the banner.
    QTest::mouseClick(h.Find("printButton"), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(PdfPageCount(path), 1);
  }

  void noDefaultPrinterShowsTheErrorAndGoesOn() {
    ErrorBoxes boxes;
    Harness h;
    QVERIFY(h.Show());
    h.window->SetReportText(QStringLiteral("kept"));
    QTest::mouseClick(h.Find("printButton"), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList({"There is no default printer currently selected."}));
    QCOMPARE(boxes.titles, QStringList({window::ProgramTitle()}));
    QCOMPARE(h.window->ReportLines(), QStringList({"kept"}));
    // The window still answers.
    QTest::keyClicks(h.Edit("startNumber"), "3");
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("3"));
  }
};

VINTOK_APP_TEST_MAIN(ReportPrintingTest)
#include "report_printing_test.moc"
