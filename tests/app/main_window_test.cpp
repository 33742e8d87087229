#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "edition/edition_rules.h"
#include "window_harness.h"

using vintok::Edition;
using vintok::testing::ErrorBoxes;
using vintok::testing::Harness;
namespace window = vintok::window;
namespace config = vintok::config;

namespace {

QStringList TabCycle(int presses) {
  QStringList names;
  for (int i = 0; i < presses; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    names << QApplication::focusWidget()->objectName();
  }
  return names;
}

// The colour the edit really shows inside its frame, away from the text.
QColor PaintedBackground(QWidget* edit) {
  const QImage image = edit->grab().toImage();
  return image.pixelColor(image.width() - 4, image.height() / 2);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every control at its place in the edition's layout, inside the window,
  // showing its first text.
  void controlsHaveTheirPlacesAndContent_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    using vintok::ControlRect;
    using vintok::WindowLayout;
    const struct {
      const char* name;
      ControlRect WindowLayout::*place;
      const char* text;  // nullptr: the layout's override units caption
    } controls[] = {
        {"slotGrid", &WindowLayout::slotGrid, ""},
        {"registrationGrid", &WindowLayout::registrationGrid, ""},
        {"registrationNumber", &WindowLayout::registrationNumber, ""},
        {"overrideHour", &WindowLayout::overrideHour, "00"},
        {"overrideMinute", &WindowLayout::overrideMinute, "00"},
        {"reportArea", &WindowLayout::reportArea, ""},
        {"fobNumber", &WindowLayout::fobNumber, "000"},
        {"readButton", &WindowLayout::readButton, "Read"},
        {"printButton", &WindowLayout::printButton, "Print"},
        {"exitButton", &WindowLayout::exitButton, "Exit"},
        {"startNumber", &WindowLayout::startNumber, "0"},
        {"overrideSpin", &WindowLayout::overrideSpin, ""},
        {"overrideSwitch", &WindowLayout::overrideSwitch, "CheckBox1"},
        {"registrationCaption", &WindowLayout::registrationCaption, "ROM"},
        {"logo", &WindowLayout::logo, ""},
        {"logoCaption", &WindowLayout::logoCaption, "iButton"},
        {"overrideCaption", &WindowLayout::overrideCaption, "Start Time Override"},
        {"overrideUnitsCaption", &WindowLayout::overrideUnitsCaption, nullptr},
        {"startNumberCaption", &WindowLayout::startNumberCaption, "Start No."},
        {"fobNumberCaption", &WindowLayout::fobNumberCaption, "Fob No."},
    };
    for (const Edition edition : vintok::kEditions) {
      const WindowLayout& layout = vintok::RulesOf(edition).layout;
      for (const auto& control : controls) {
        const ControlRect& r = layout.*control.place;
        // A control the edition lacks has no place (windowSettings sees it absent).
        if (r.width == 0 && r.height == 0) continue;
        const char* text = control.text != nullptr ? control.text : layout.overrideUnitsText;
        QTest::addRow("%s %s", edition == Edition::Current ? "current" : "earlier", control.name)
            << int(edition) << QString::fromLatin1(control.name)
            << QRect(r.x, r.y, r.width, r.height) << QString::fromLatin1(text);
      }
    }
  }

  void controlsHaveTheirPlacesAndContent() {
    QFETCH(int, edition);
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    Harness h{Edition(edition)};
    QWidget* control = h.window->findChild<QWidget*>(name);
    QVERIFY2(control != nullptr, qPrintable(name));
    QCOMPARE(control->parentWidget(), h.window.get());
    QCOMPARE(control->geometry(), place);
    QVERIFY2(h.window->rect().contains(place), qPrintable(name));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* label = qobject_cast<QLabel*>(control); label && !text.isEmpty()) {
      QCOMPARE(label->text(), text);
    }
  }

  void windowSettings_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QRect>("geometry");
    for (const Edition edition : vintok::kEditions) {
      const vintok::ControlRect& r = vintok::RulesOf(edition).layout.window;
      QTest::newRow(vintok::RulesOf(edition).archiveName)
          << int(edition) << QRect(r.x, r.y, r.width, r.height);
    }
  }

  void windowSettings() {
    QFETCH(int, edition);
    QFETCH(QRect, geometry);
    Harness h{Edition(edition)};
    QCOMPARE(h.window->objectName(), QStringLiteral("mainWindow"));
    QCOMPARE(h.window->windowTitle(), QStringLiteral("KESTRIX"));
    QCOMPARE(h.window->geometry(), geometry);
    // No default (Enter) button.
    for (auto* button : h.window->findChildren<QPushButton*>()) {
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
    const bool current = Edition(edition) == Edition::Current;
    QCOMPARE(h.Find("overrideSpin") != nullptr, current);
    QCOMPARE(h.Find("overrideSwitch") != nullptr, current);
    QCOMPARE(h.window->findChildren<QToolButton*>().size(), current ? 2 : 0);
  }

  void gridsAreSetUpAsDesigned() {
    Harness h;
    auto* sg1 = h.Find<QTableWidget>("slotGrid");
    auto* sg2 = h.Find<QTableWidget>("registrationGrid");
    QCOMPARE(sg1->columnCount(), 2);
    QCOMPARE(sg1->rowCount(), 32);
    // Cell sizes without the grid line, as the layout gives them.
    const auto cell = [](QTableWidget* grid, int row, int column) {
      return grid->visualRect(grid->model()->index(row, column)).size();
    };
    QCOMPARE(cell(sg1, 0, 0), QSize(150, 20));
    QCOMPARE(cell(sg1, 31, 1), QSize(150, 20));
    QVERIFY(sg1->horizontalHeader()->isHidden());
    QVERIFY(sg1->verticalHeader()->isHidden());
    QCOMPARE(sg1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(sg2->columnCount(), 8);
    QCOMPARE(sg2->rowCount(), 1);
    for (int c = 0; c < 8; ++c) QCOMPARE(cell(sg2, 0, c).width(), 20);
    for (auto* grid : {sg1, sg2}) {
      QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The first activation sets the slot grid's columns to 100 and 300.
    QVERIFY(h.Show());
    QCOMPARE(cell(sg1, 0, 0).width(), 100);
    QCOMPARE(cell(sg1, 0, 1).width(), 300);

    // Typing into a grid cell changes nothing.
    sg1->setFocus(Qt::TabFocusReason);
    sg1->setCurrentCell(3, 1);
    QTest::keyClicks(sg1, "12");
    QTest::keyClick(sg1, Qt::Key_F2);
    QTest::keyClick(sg1, Qt::Key_Return);
    QCOMPARE(sg1->item(3, 1)->text(), QString());

    h.window->SetSlotCell(1, 31, QStringLiteral("19/06/2012 10:52:05"));
    h.window->SetRegistrationCell(7, QStringLiteral("01"));
    h.window->SetRegistrationNumber(QStringLiteral("-1"));
    QCOMPARE(sg1->item(31, 1)->text(), QStringLiteral("19/06/2012 10:52:05"));
    QCOMPARE(sg2->item(0, 7)->text(), QStringLiteral("01"));
    QCOMPARE(h.Edit("registrationNumber")->text(), QStringLiteral("-1"));
  }

  // Every caption, entry and cell shows its text in full at the designed
  // places and sizes, measured with the fonts the program really gets here.
  void everyTextFitsItsControl_data() {
    QTest::addColumn<int>("edition");
    QTest::newRow("current") << int(Edition::Current);
    QTest::newRow("earlier") << int(Edition::Earlier);
  }

  void everyTextFitsItsControl() {
    QFETCH(int, edition);
    Harness h{Edition(edition)};
    QVERIFY(h.Show());
    QStringList clipped;
    const auto check = [&](QWidget* control, const QString& text, int room, int height) {
      const QFontMetrics metrics(control->font());
      if (metrics.horizontalAdvance(text) > room || metrics.height() > height) {
        clipped << QStringLiteral("%1 \"%2\": %3 x %4 in %5 x %6")
                       .arg(control->objectName(), text)
                       .arg(metrics.horizontalAdvance(text))
                       .arg(metrics.height())
                       .arg(room)
                       .arg(height);
      }
    };
    for (QLabel* label : h.window->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;  // the picture
      check(label, label->text(), label->contentsRect().width(), label->contentsRect().height());
    }
    for (QPushButton* button : h.window->findChildren<QPushButton*>()) {
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect inside =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      check(button, button->text(), inside.width(), inside.height());
    }
    // The longest texts each entry shows: two-digit override times, start
    // numbers up to 999 (99 in the earlier edition's narrow field), fob
    // numbers up to 9999, any registration number.
    const bool current = Edition(edition) == Edition::Current;
    const struct {
      const char* name;
      const char* text;
    } entries[] = {{"overrideHour", "23"},
                   {"overrideMinute", "59"},
                   {"startNumber", current ? "999" : "99"},
                   {"fobNumber", "9999"},
                   {"registrationNumber", "-9223372036854775808"}};
    for (const auto& entry : entries) {
      QLineEdit* edit = h.Edit(entry.name);
      QStyleOptionFrame option;
      option.initFrom(edit);
      option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
      option.state |= QStyle::State_Sunken;
      // Inside the style's contents the line edit keeps 2 pixels on each
      // side besides the text margins, and it scrolls (cutting the first
      // character) unless one more pixel than the text is free.
      const QRect inside = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 0, -2, 0);
      check(edit, QString::fromLatin1(entry.text), inside.width() - 1, inside.height());
    }
    // Grid cells: 20 pixels besides the grid line, every registration byte
    // within the grid, the longest slot texts within their cells.
    auto* sg1 = h.Find<QTableWidget>("slotGrid");
    auto* sg2 = h.Find<QTableWidget>("registrationGrid");
    QCOMPARE(sg1->visualRect(sg1->model()->index(0, 0)).size(), QSize(100, 20));
    QCOMPARE(sg1->visualRect(sg1->model()->index(31, 1)).size(), QSize(300, 20));
    for (int c = 0; c < 8; ++c) {
      const QRect cell = sg2->visualRect(sg2->model()->index(0, c));
      QCOMPARE(cell.width(), 20);
      QVERIFY2(cell.right() < sg2->viewport()->width(), qPrintable(QString::number(c)));
      check(sg2, QStringLiteral("FF"), cell.width(), sg2->viewport()->height());
    }
    const int cellMargin = 2 * (sg1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    check(sg1, QStringLiteral("31 (FINISH)"), 100 - cellMargin, 20);
    check(sg1, QStringLiteral("19/06/2012 10:52:05"),
          sg1->viewport()->width() - sg1->columnWidth(0) - cellMargin, 20);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
  }

  void fontsFollowTheDesign() {
    Harness h;
    const QFontInfo report(h.Find("reportArea")->font());
    QVERIFY2(report.fixedPitch(), qPrintable(report.family()));
    QVERIFY(report.bold());
    QCOMPARE(report.pixelSize(), 13);
    for (const char* name : {"fobNumber", "startNumber"}) {
      const QFontInfo entry(h.Find(name)->font());
      QCOMPARE(entry.pixelSize(), 19);
      QVERIFY(entry.bold());
    }
    const QFontInfo grid(h.Find("slotGrid")->font());
    QCOMPARE(grid.pixelSize(), 11);
    QVERIFY(grid.bold());
    QCOMPARE(QFontInfo(h.window->font()).pixelSize(), 13);
    // The stand-ins that keep the layout's widths (fonts-liberation here).
    const QStringList families = {QFontInfo(h.window->font()).family(),
                                  QFontInfo(h.Find("fobNumber")->font()).family(), report.family()};
    QVERIFY2(
        families == QStringList({"Liberation Sans", "Liberation Sans Narrow", "Liberation Mono"}) ||
            families == QStringList({"Arial", "Arial Narrow", "Courier New"}),
        qPrintable(families.join(u',')));
    QCOMPARE(QFontInfo(h.Find("fobNumberCaption")->font()).pixelSize(), 13);
  }

  void reportAreaIsAnEditableWrappingMemo() {
    Harness h;
    auto* memo = h.Find<QPlainTextEdit>("reportArea");
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(memo->tabChangesFocus());
  }

  void bannerLines_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("title");
    QTest::newRow("current") << int(Edition::Current)
                             << QStringLiteral("Ibutton reader v1.01  12/2012");
    QTest::newRow("earlier") << int(Edition::Earlier)
                             << QStringLiteral("Ibutton reader v0.51  10/2011");
  }

  void bannerLines() {
    QFETCH(int, edition);
    QFETCH(QString, title);
    Harness h{Edition(edition)};
    const QStringList lines = h.window->ReportLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], title);
    for (int i = 1; i < 4; ++i) QVERIFY(!lines[i].isEmpty());
    QCOMPARE(lines.mid(1), window::BannerLines(Edition::Current).mid(1));
  }

  void reportLinesFollowTheTextsLineBreaks() {
    Harness h;
    h.window->SetReportText(QStringLiteral("iButton fob No. 12\r\nFoxes Found - 3\r\n\r\n"));
    QCOMPARE(h.window->ReportLines(), QStringList({"iButton fob No. 12", "Foxes Found - 3", ""}));
    h.window->AppendReportLine(QStringLiteral("KESTRIX timing system"));
    QCOMPARE(h.window->ReportLines(),
             QStringList({"iButton fob No. 12", "Foxes Found - 3", "", "KESTRIX timing system"}));
    // The report area ends in the line break after the added line.
    QCOMPARE(h.Find<QPlainTextEdit>("reportArea")->toPlainText(),
             QStringLiteral("iButton fob No. 12\nFoxes Found - 3\n\nKESTRIX timing system\n"));
    h.window->SetReportText(QStringLiteral("READ FAILED, TRY AGAIN"));
    h.window->AppendReportLine(QString());
    h.window->AppendReportLine(QStringLiteral("next"));
    QCOMPARE(h.window->ReportLines(), QStringList({"READ FAILED, TRY AGAIN", "", "next"}));
    h.window->SetReportText(QString());
    QCOMPARE(h.window->ReportLines(), QStringList());
    h.window->AppendReportLine(QString());
    QCOMPARE(h.window->ReportLines(), QStringList({""}));
  }

  void coloursAreExact() {
    Harness h;
    QCOMPARE(h.Colour("overrideHour"), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(h.Colour("overrideMinute"), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(h.Colour("fobNumber"), QColor(0xFF, 0xFF, 0xFF));
    QVERIFY(h.Show());
    QCOMPARE(PaintedBackground(h.Find("overrideHour")), QColor(0xC0, 0xC0, 0xC0));
    h.window->SetFobNumColour(QColor(0x00, 0xFF, 0x00));
    QCOMPARE(PaintedBackground(h.Find("fobNumber")), QColor(0x00, 0xFF, 0x00));
    QCOMPARE(h.Colour("fobNumber"), QColor(0x00, 0xFF, 0x00));

    Harness earlier(Edition::Earlier);
    QCOMPARE(earlier.Colour("overrideHour"), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(earlier.Colour("overrideMinute"), QColor(0xFF, 0xFF, 0xFF));
  }

  void pictureIsAWhiteIOnABlueDisc() {
    Harness h;
    const QPixmap pixmap = h.Find<QLabel>("logo")->pixmap();
    QCOMPARE(pixmap.size(), QSize(41, 41));
    const QImage image = pixmap.toImage();
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(40, 40).alpha(), 0);
    const QColor stem = image.pixelColor(20, 26);
    QVERIFY2(stem.red() > 230 && stem.green() > 230 && stem.blue() > 230, qPrintable(stem.name()));
    const QColor disc = image.pixelColor(8, 20);
    QVERIFY2(disc.blue() > 150 && disc.red() < 60 && disc.alpha() == 255, qPrintable(disc.name()));
  }

  void firstActivationSetsTheEntriesAndFocus() {
    Harness h(Edition::Current, [](vintok::config::EventConfig& event) { event.FobOffset = 100; });
    // Before the window is shown the focus waits on the first control.
    QCOMPARE(h.window->focusWidget()->objectName(), QStringLiteral("slotGrid"));
    h.window->SetStartNumText(QStringLiteral("5"));
    h.window->SetFobNumColour(window::kColourRed);
    QVERIFY(h.Show());
    QCOMPARE(h.loadings, 1);
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("0"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("000"));
    // The change reaction ran in between: window colour.
    QCOMPARE(h.Colour("fobNumber"), window::kColourWindow);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startNumber"));
    // Selected, so the operator's first key replaces the "0".
    QCOMPARE(h.Edit("startNumber")->selectedText(), QStringLiteral("0"));
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("7"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("107"));
  }

  void earlierEditionSetsTheEntriesWithoutAChangeReaction() {
    Harness h(Edition::Earlier, [](vintok::config::EventConfig& event) { event.FobOffset = 100; });
    h.window->SetStartNumText(QStringLiteral("5"));
    h.window->SetFobNumText(QStringLiteral("17"));
    h.window->SetFobNumColour(window::kColourRed);
    QVERIFY(h.Show());
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("0"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("000"));
    QCOMPARE(h.Colour("fobNumber"), window::kColourRed);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startNumber"));
    // Typing a start number proposes nothing.
    QTest::keyClicks(h.Edit("startNumber"), "12");
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("12"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("000"));
    QCOMPARE(h.Colour("fobNumber"), window::kColourRed);
    QVERIFY(!h.window->Override().switchedOn);
  }

  void activationRunsOncePerRun() {
    ErrorBoxes boxes;
    Harness h;
    QVERIFY(h.Show());
    QTest::keyClicks(h.Edit("startNumber"), "5");

    // Another window of the program takes the focus and gives it back.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.close();
    h.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));

    // The program's own modal error box takes the focus and gives it back.
    static_cast<window::VintokApplication*>(qApp)->SetErrorPresenter({});
    QString boxText;
    vintok::testing::AcceptNextModalBox(boxText);
    QTest::mouseClick(h.Find("printButton"), Qt::LeftButton);  // no printer: an error box
    QCOMPARE(boxText, QStringLiteral("There is no default printer currently selected."));
    h.window->activateWindow();
    // The window handles its activation as it comes: once the window is active
    // again, a second loading would have run.
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));

    QCOMPARE(h.loadings, 1);
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("5"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("5"));
    QCOMPARE(boxes.texts, QStringList());  // the real box was shown instead
  }

  void failedLoadingShowsTheErrorAndSkipsTheRest() {
    ErrorBoxes boxes;
    Harness h(Edition::Current, [](vintok::config::EventConfig&) {
      throw std::runtime_error("Invalid argument to date encode");
    });
    h.window->SetStartNumText(QStringLiteral("4"));
    QVERIFY(h.Show());
    QCOMPARE(boxes.texts, QStringList({"Invalid argument to date encode."}));
    QCOMPARE(boxes.titles, QStringList({window::ProgramTitle()}));
    QCOMPARE(h.Edit("startNumber")->text(), QStringLiteral("4"));
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("4"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("slotGrid"));
    // The program goes on: the entries work.
    h.Edit("startNumber")->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(h.Edit("startNumber"), "9");
    QCOMPARE(h.Edit("fobNumber")->text(), QStringLiteral("9"));
  }

  void tabOrder_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("cycle");
    QTest::newRow("current") << int(Edition::Current)
                             << QStringList{
                                    "overrideSwitch",     "slotGrid",     "registrationGrid",
                                    "registrationNumber", "overrideHour", "overrideMinute",
                                    "reportArea",         "fobNumber",    "readButton",
                                    "printButton",        "exitButton",   "startNumber",
                                    "overrideSwitch"};
    QTest::newRow("earlier") << int(Edition::Earlier)
                             << QStringList{
                                    "slotGrid",     "registrationGrid", "registrationNumber",
                                    "overrideHour", "overrideMinute",   "reportArea",
                                    "fobNumber",    "readButton",       "printButton",
                                    "exitButton",   "startNumber",      "slotGrid"};
  }

  void tabOrder() {
    QFETCH(int, edition);
    QFETCH(QStringList, cycle);
    Harness h{Edition(edition)};
    QVERIFY(h.Show());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startNumber"));
    QCOMPARE(TabCycle(int(cycle.size())), cycle);
  }

  void editsSelectAllOnKeyboardAndProgramFocus() {
    Harness h;
    QVERIFY(h.Show());
    h.window->SetRegistrationNumber(QStringLiteral("1234567"));
    // Keyboard: Tab from the registration grid into the registration number.
    h.Find("registrationGrid")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(h.Find("registrationGrid"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("registrationNumber"));
    QCOMPARE(h.Edit("registrationNumber")->selectedText(), QStringLiteral("1234567"));
    // Back-tab into the fob number from "Read".
    h.Find("readButton")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(h.Find("readButton"), Qt::Key_Backtab);
    QCOMPARE(h.Edit("fobNumber")->selectedText(), QStringLiteral("000"));
    // The program: the focus goes back to the start number.
    h.window->SetStartNumText(QStringLiteral("12"));
    h.window->FocusStartNum();
    QCOMPARE(h.Edit("startNumber")->selectedText(), QStringLiteral("12"));
    // A mouse click places the cursor and selects nothing.
    QTest::mouseClick(h.Edit("registrationNumber"), Qt::LeftButton, {}, QPoint(5, 12));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("registrationNumber"));
    QVERIFY(!h.Edit("registrationNumber")->hasSelectedText());
  }

  void readRefusesMissingEntries_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("fob");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("error");
    const QString refuse = QStringLiteral("PLEASE ENTER A START & FOB NUMBER");
    const QString reading = QStringLiteral("READING iBUTTON MEMORY");
    QTest::newRow("fob 000") << "12"
                             << "000" << refuse << "";
    QTest::newRow("fob 000 before letters") << "ab"
                                            << "000" << refuse << "";
    QTest::newRow("start 0") << "0"
                             << "12" << refuse << "";
    QTest::newRow("start $0") << "$0"
                              << "12" << refuse << "";
    QTest::newRow("start letters") << "ab"
                                   << "12" << reading << "'ab' is not a valid integer value.";
    QTest::newRow("start empty") << ""
                                 << "12" << reading << "'' is not a valid integer value.";
    QTest::newRow("start 7 blank") << "7 "
                                   << "12" << reading << "'7 ' is not a valid integer value.";
    QTest::newRow("fob 00 passes") << "7"
                                   << "00" << reading << "";
  }

  void readRefusesMissingEntries() {
    QFETCH(QString, start);
    QFETCH(QString, fob);
    QFETCH(QString, report);
    QFETCH(QString, error);
    ErrorBoxes boxes;
    Harness h(Edition::Current);
    QVERIFY(h.Show());
    vintok::testing::TypeInto(h.Edit("startNumber"), start);
    vintok::testing::TypeInto(h.Edit("fobNumber"), fob);
    QTest::mouseClick(h.Find("readButton"), Qt::LeftButton);
    QCOMPARE(h.window->ReportLines(), QStringList({report}));
    QCOMPARE(boxes.texts, error.isEmpty() ? QStringList() : QStringList({error}));
    if (report.startsWith(QStringLiteral("PLEASE"))) {
      QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startNumber"));
    }
    // Refused or not a number: the reader is never asked.
    if (report != QStringLiteral("READING iBUTTON MEMORY") || !error.isEmpty()) {
      QCOMPARE(h.port.sessionOpens, 0);
    }
  }

  // Keys that press a focused button: Enter (main keyboard and keypad) and Space.
  static void AddButtonKeys() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (Edition edition : {Edition::Current, Edition::Earlier}) {
      const char* name = edition == Edition::Current ? "current" : "earlier";
      QTest::addRow("%s Return", name) << int(edition) << int(Qt::Key_Return) << 0;
      QTest::addRow("%s keypad Enter", name)
          << int(edition) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
      QTest::addRow("%s Space", name) << int(edition) << int(Qt::Key_Space) << 0;
    }
  }

  void enterAndSpacePressReadAndPrint_data() { AddButtonKeys(); }

  void enterAndSpacePressReadAndPrint() {
    QFETCH(int, edition);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ErrorBoxes boxes;
    Harness h{Edition(edition)};
    QVERIFY(h.Show());
    const auto press = [&] {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };

    // The operator tabs from the fob number to "Read" and presses the key.
    h.window->SetReportText(QStringLiteral("before"));
    h.Edit("fobNumber")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.Edit("fobNumber"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("readButton"));
    press();
    QCOMPARE(h.window->ReportLines(), QStringList({"PLEASE ENTER A START & FOB NUMBER"}));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startNumber"));

    // Back-tab twice from the start number: "Exit", then "Print".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("printButton"));
    press();
    QCOMPARE(boxes.texts, QStringList({"There is no default printer currently selected."}));

    // Enter in an entry field presses no button: there is no default button.
    boxes.texts.clear();
    h.window->SetReportText(QStringLiteral("before"));
    h.Edit("startNumber")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.Edit("startNumber"), Qt::Key_Return);
    QCOMPARE(h.window->ReportLines(), QStringList({"before"}));
    QCOMPARE(boxes.texts, QStringList());
  }

  void enterAndSpacePressExit_data() { AddButtonKeys(); }

  void enterAndSpacePressExit() {
    QFETCH(int, edition);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    vintok::testing::Harness setup{vintok::testing::NoWindow{}};
    QString focused;
    bool stillRunning = false;
    QWidget* mainWindow = nullptr;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("mainWindow")) continue;
        mainWindow = w;
        QVERIFY(QTest::qWaitForWindowActive(w));
        // From the start number, Shift+Tab reaches "Exit".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        focused = QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
      }
    });
    // Ends the loop should the key not have done it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      stillRunning = true;
      if (mainWindow != nullptr) mainWindow->close();
    });
    guard.start(3000);
    const int code = window::RunMainWindow(setup.Deps(Edition(edition)));
    QCOMPARE(focused, QStringLiteral("exitButton"));
    QCOMPARE(code, 0);
    QVERIFY(!stillRunning);
  }

  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "There is no default printer currently selected"
                            << "There is no default printer currently selected.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("quote") << "'x' is not a valid integer value"
                           << "'x' is not a valid integer value.";
    QTest::newRow("closing bracket") << "failed (5)"
                                     << "failed (5)";
    QTest::newRow("hyphen") << "a -"
                            << "a -";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("slash") << "Unable to write to /tmp/"
                           << "Unable to write to /tmp/.";
    QTest::newRow("digit") << "code 5"
                           << "code 5.";
    QTest::newRow("empty") << ""
                           << "";
  }

  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(window::ErrorBoxText(message), shown);
  }

  void programTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The first letter stays as the file name has it.
    QTest::newRow("program") << "/opt/reader/vintok32"
                             << "vintok32";
    QTest::newRow("earlier") << "/opt/reader/earlier/vintok32"
                             << "vintok32";
    QTest::newRow("windows upper case") << "C:/READER/VINTOK32.EXE"
                                        << "Vintok32";
    QTest::newRow("mixed case") << "/x/ReadER.exe"
                                << "Reader";
  }

  void programTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(window::ProgramTitleFromPath(path), title);
  }

  void programDirectoryUsesThePlatformsSeparators_data() {
    QTest::addColumn<QString>("path");  // as Qt gives it
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("directory");
    QTest::newRow("windows") << "C:/KESTRIX/reader"
                             << "\\"
                             << "C:\\KESTRIX\\reader\\";
    QTest::newRow("windows drive root") << "C:/"
                                        << "\\"
                                        << "C:\\";
    QTest::newRow("windows share") << "//finish/reader"
                                   << "\\"
                                   << "\\\\finish\\reader\\";
    QTest::newRow("linux") << "/opt/reader"
                           << "/"
                           << "/opt/reader/";
  }

  void programDirectoryUsesThePlatformsSeparators() {
    QFETCH(QString, path);
    QFETCH(QString, separator);
    QFETCH(QString, directory);
    QCOMPARE(window::ProgramDirectory(path, separator.front()), directory);
  }

  void noDefaultPortEndsTheProgramBeforeTheWindowShows() {
    vintok::testing::Harness setup{vintok::testing::NoWindow{}};
    setup.port.hasDefaultPort = false;
    QStringList messages;
    bool windowSeen = false;
    window::MainWindowDeps deps = setup.Deps();
    deps.showMessage = [&](const QString& text) {
      messages << text;
      for (QWidget* w : QApplication::topLevelWidgets()) windowSeen = windowSeen || w->isVisible();
    };
    const int code = window::RunMainWindow(deps);
    QCOMPARE(code, 0);
    QCOMPARE(messages, QStringList({"Please set port first"}));
    QVERIFY(!windowSeen);
    QCOMPARE(setup.port.defaultPortCalls, 1);
    QCOMPARE(setup.port.versionCalls, 0);
  }

  void titleNamesTheEventFolderWhenItIsNotTheProgramsOwn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("program") << int(config::EventFolderKind::Program) << "KESTRIX";
    QTest::newRow("menu") << int(config::EventFolderKind::Menu) << "KESTRIX - /home/ana/vintok";
  }

  void titleNamesTheEventFolderWhenItIsNotTheProgramsOwn() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    vintok::testing::Harness setup{vintok::testing::NoWindow{}};
    QString shownTitle;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("mainWindow")) continue;
        shownTitle = w->windowTitle();
        w->close();
      }
    });
    window::RunMainWindow(setup.Deps(), {config::EventFolderKind(kind), "/home/ana/vintok/"});
    QCOMPARE(shownTitle, title);
  }

  void exitAndCloseEndTheProgramWritingNothing_data() {
    QTest::addColumn<bool>("useExitButton");
    QTest::newRow("Exit") << true;
    QTest::newRow("close") << false;
  }

  void exitAndCloseEndTheProgramWritingNothing() {
    QFETCH(bool, useExitButton);
    vintok::testing::Harness setup{vintok::testing::NoWindow{}};
    bool shown = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("mainWindow")) continue;
        QVERIFY(QTest::qWaitForWindowActive(w));
        shown = w->isVisible();
        if (useExitButton) {
          QTest::keyClicks(QApplication::focusWidget(), "12");  // an entry in progress
          QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("exitButton")), Qt::LeftButton);
        } else {
          w->close();
        }
      }
    });
    const int code = window::RunMainWindow(setup.Deps());
    QCOMPARE(code, 0);
    QVERIFY(shown);
    QCOMPARE(setup.port.versionCalls, 1);
    // Only the default event file that the first activation wrote: no run
    // log, no export file.
    QCOMPARE(QDir(setup.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"vintok.ini"}));
  }
};

VINTOK_APP_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
