#include "readflow/competitor_entry.h"

#include <QCheckBox>
#include <QToolButton>
#include <vector>

#include "text/int_text.h"
#include "window_harness.h"

using vintok::Edition;
using vintok::testing::Harness;
using vintok::testing::TypeInto;
namespace window = vintok::window;

namespace {

QString TwoDigitText(int value) {
  return QString::fromStdString(vintok::text::TwoDigitText(value));
}

// A window after its first activation with the event's FobOffset and OpenHour.
std::unique_ptr<Harness> Ready(int fobOffset, int openHour) {
  auto h = std::make_unique<Harness>(Edition::Current, [=](vintok::config::EventConfig& event) {
    event.FobOffset = fobOffset;
    event.OpenHour = openHour;
  });
  if (!h->Show()) return nullptr;
  return h;
}

QToolButton* Arrow(Harness& h, bool up) {
  return h.Find<QToolButton>(up ? "upArrow" : "downArrow");
}

}  // namespace

class CompetitorEntryTest : public QObject {
  Q_OBJECT

 private slots:
  void twoDigitText() {
    QCOMPARE(TwoDigitText(9), QStringLiteral("09"));
    QCOMPARE(TwoDigitText(0), QStringLiteral("00"));
    QCOMPARE(TwoDigitText(23), QStringLiteral("23"));
    QCOMPARE(TwoDigitText(-5), QStringLiteral("-05"));
    QCOMPARE(TwoDigitText(100), QStringLiteral("100"));
  }

  void startNumberProposesTheFobNumber_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fob");
    QTest::newRow("1 + 100") << 100 << "1"
                             << "101";
    QTest::newRow("12 + 100") << 100 << "12"
                              << "112";
    QTest::newRow("empty") << 100 << ""
                           << "100";
    QTest::newRow("letters") << 100 << "ab"
                             << "100";
    QTest::newRow("blank") << 100 << " "
                           << "100";
    QTest::newRow("negative") << 100 << "-5"
                              << "95";
    QTest::newRow("leading blank") << 100 << " 7"
                                   << "107";
    QTest::newRow("hexadecimal") << 100 << "$0A"
                                 << "110";
    QTest::newRow("trailing blank") << 100 << "7 "
                                    << "100";
    QTest::newRow("offset 0") << 0 << "12"
                              << "12";
    QTest::newRow("offset 0 letters") << 0 << "x"
                                      << "0";
  }

  void startNumberProposesTheFobNumber() {
    QFETCH(int, offset);
    QFETCH(QString, typed);
    QFETCH(QString, fob);
    auto h = Ready(offset, 9);
    QVERIFY(h);
    h->window->SetFobNumColour(window::kColourRed);  // the last read's outcome
    // The focus is in the start number field with its "0" selected: typing replaces it.
    if (typed.isEmpty()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    } else {
      QTest::keyClicks(QApplication::focusWidget(), typed);
    }
    QCOMPARE(h->Edit("startNumber")->text(), typed);
    QCOMPARE(h->Edit("fobNumber")->text(), fob);
    QCOMPARE(h->Colour("fobNumber"), window::kColourWindow);
  }

  void typingTheFobNumberChangesOnlyItsText() {
    auto h = Ready(100, 9);
    QVERIFY(h);
    QTest::keyClicks(QApplication::focusWidget(), "12");
    h->window->SetFobNumColour(window::kColourLime);
    TypeInto(h->Edit("fobNumber"), "150");
    QCOMPARE(h->Edit("startNumber")->text(), QStringLiteral("12"));
    QCOMPARE(h->Edit("fobNumber")->text(), QStringLiteral("150"));
    QCOMPARE(h->Colour("fobNumber"), window::kColourLime);
  }

  void checkBoxSwitchesTheOverride_data() {
    QTest::addColumn<int>("openHour");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("hourWhenChecked");
    QTest::newRow("00") << 9 << "00"
                        << "09";
    QTest::newRow("empty") << 9 << ""
                           << "09";
    QTest::newRow("letters") << 9 << "ab"
                             << "09";
    QTest::newRow("single 0") << 9 << "0"
                              << "09";
    QTest::newRow("07 stays") << 9 << "07"
                              << "07";
    QTest::newRow("30 stays") << 9 << "30"
                              << "30";
    QTest::newRow("opening hour 0") << 0 << "00"
                                    << "00";
    QTest::newRow("opening hour 13") << 13 << ""
                                     << "13";
  }

  void checkBoxSwitchesTheOverride() {
    QFETCH(int, openHour);
    QFETCH(QString, hour);
    QFETCH(QString, hourWhenChecked);
    auto h = Ready(100, openHour);
    QVERIFY(h);
    TypeInto(h->Edit("overrideHour"), hour);
    TypeInto(h->Edit("overrideMinute"), "4");
    auto* box = h->Find<QCheckBox>("overrideSwitch");

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
    QVERIFY(box->isChecked());
    QCOMPARE(h->Edit("overrideHour")->text(), hourWhenChecked);
    QCOMPARE(h->Edit("overrideMinute")->text(), QStringLiteral("4"));
    QCOMPARE(h->Colour("overrideHour"), window::kColourYellow);
    QCOMPARE(h->Colour("overrideMinute"), window::kColourYellow);
    const vintok::readout::OverrideInput on = h->window->Override();
    QCOMPARE(QString::fromStdString(on.hourText), hourWhenChecked);
    QCOMPARE(on.minuteText, std::string("4"));
    QVERIFY(on.switchedOn);

    // Unchecking by keyboard (Space on the focused box) keeps the texts.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!box->isChecked());
    QCOMPARE(h->Edit("overrideHour")->text(), hourWhenChecked);
    QCOMPARE(h->Edit("overrideMinute")->text(), QStringLiteral("4"));
    QCOMPARE(h->Colour("overrideHour"), window::kColourSilver);
    QCOMPARE(h->Colour("overrideMinute"), window::kColourSilver);
    QVERIFY(!h->window->Override().switchedOn);
  }

  void spinStepsTheOverrideTime_data() {
    QTest::addColumn<int>("openHour");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("steps");      // u: later, d: earlier
    QTest::addColumn<QStringList>("times");  // "HH:MM" after each step
    QTest::newRow("00:00 later") << 9 << "00"
                                 << "00"
                                 << "u" << QStringList{"09:05"};
    QTest::newRow("00:00 earlier") << 9 << "00"
                                   << "00"
                                   << "d" << QStringList{"08:55"};
    QTest::newRow("23:55 wraps") << 9 << "23"
                                 << "55"
                                 << "uu" << QStringList{"00:00", "09:05"};
    QTest::newRow("00:05 wraps") << 9 << "00"
                                 << "05"
                                 << "dd" << QStringList{"00:00", "08:55"};
    QTest::newRow("open 0 later") << 0 << "00"
                                  << "00"
                                  << "u" << QStringList{"00:05"};
    QTest::newRow("open 0 earlier") << 0 << "00"
                                    << "00"
                                    << "d" << QStringList{"23:55"};
    QTest::newRow("09:07 later") << 9 << "09"
                                 << "07"
                                 << "u" << QStringList{"09:10"};
    QTest::newRow("09:07 earlier") << 9 << "09"
                                   << "07"
                                   << "d" << QStringList{"09:00"};
    QTest::newRow("9 7 later") << 9 << "9"
                               << "7"
                               << "u" << QStringList{"09:10"};
    QTest::newRow("9 7 earlier") << 9 << "9"
                                 << "7"
                                 << "d" << QStringList{"09:00"};
    QTest::newRow("hour 30 later") << 9 << "30"
                                   << "00"
                                   << "u" << QStringList{"00:00"};
    QTest::newRow("hour 30 earlier") << 9 << "30"
                                     << "00"
                                     << "d" << QStringList{"00:00"};
    QTest::newRow("letters") << 9 << "ab"
                             << ""
                             << "u" << QStringList{"09:05"};
    QTest::newRow("negative hour") << 9 << "-1"
                                   << "00"
                                   << "u" << QStringList{"23:55"};
    QTest::newRow("minutes 99") << 9 << "10"
                                << "99"
                                << "ud" << QStringList{"11:40", "11:35"};
  }

  void spinStepsTheOverrideTime() {
    QFETCH(int, openHour);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, steps);
    QFETCH(QStringList, times);
    auto h = Ready(100, openHour);
    QVERIFY(h);
    TypeInto(h->Edit("overrideHour"), hour);
    TypeInto(h->Edit("overrideMinute"), minute);
    QStringList seen;
    for (QChar step : steps) {
      QTest::mouseClick(Arrow(*h, step == u'u'), Qt::LeftButton);
      seen << h->Edit("overrideHour")->text() + u':' + h->Edit("overrideMinute")->text();
    }
    QCOMPARE(seen, times);
    // The spin button works with the override off and changes no colour.
    QCOMPARE(h->Colour("overrideHour"), window::kColourSilver);
    QVERIFY(!h->window->Override().switchedOn);
    // Neither arrow takes the focus from the field that had it.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("overrideMinute"));
  }

  void typedOverrideFieldsTakeTwoCharacters() {
    auto h = Ready(100, 9);
    QVERIFY(h);
    TypeInto(h->Edit("overrideHour"), "123");
    QCOMPARE(h->Edit("overrideHour")->text(), QStringLiteral("12"));
    // An opening hour the program writes is not cut.
    auto g = Ready(100, 100);
    QVERIFY(g);
    QTest::mouseClick(g->Find("overrideSwitch"), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(g->Edit("overrideHour")->text(), QStringLiteral("100"));
  }

  void holdingAnArrowRepeats() {
    auto h = Ready(100, 9);
    QVERIFY(h);
    QToolButton* up = Arrow(*h, true);
    // Qt repeats a held button's click: first after 400 ms, then every 100 ms.
    QVERIFY(up->autoRepeat());
    QCOMPARE(up->autoRepeatDelay(), 400);
    QCOMPARE(up->autoRepeatInterval(), 100);
    int changes = 0;
    QObject::connect(h->Edit("overrideMinute"), &QLineEdit::textChanged,
                     [&](const QString&) { ++changes; });
    QTest::mousePress(up, Qt::LeftButton);
    QCOMPARE(changes, 0);  // nothing happens on the press itself
    QTRY_VERIFY_WITH_TIMEOUT(changes >= 4, 5000);
    const int held = changes;
    QTest::mouseRelease(up, Qt::LeftButton);
    // The release counts as one more click, as on a spin button; a button
    // that is no longer down repeats nothing.
    QCOMPARE(changes, held + 1);
    QVERIFY(!up->isDown());
    const int minutes = 9 * 60 + 5 * changes;
    QCOMPARE(h->Edit("overrideHour")->text(), TwoDigitText(minutes / 60));
    QCOMPARE(h->Edit("overrideMinute")->text(), TwoDigitText(minutes % 60));
  }
};

VINTOK_APP_TEST_MAIN(CompetitorEntryTest)
#include "competitor_entry_test.moc"
