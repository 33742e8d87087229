// The window on screens of several sizes: at its designed place where it
// fits, otherwise moved just far enough to lie wholly on the screen. The
// program runs once per screen size (see CMakeLists.txt); each run checks
// both editions as the program starts them.

#include <QScreen>
#include <QTimer>

#include "window/screen_fit.h"
#include "window_harness.h"

using vintok::Edition;
namespace window = vintok::window;

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void placeInside_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");
    const QRect window(755, 280, 654, 515);
    QTest::newRow("fits") << window << QRect(0, 0, 1920, 1080) << QPoint(755, 280);
    QTest::newRow("exactly fits") << window << QRect(0, 0, 1409, 795) << QPoint(755, 280);
    QTest::newRow("too far right") << window << QRect(0, 0, 1366, 900) << QPoint(712, 280);
    QTest::newRow("too low") << window << QRect(0, 0, 1920, 768) << QPoint(755, 253);
    QTest::newRow("both") << window << QRect(0, 0, 700, 560) << QPoint(46, 45);
    // A task bar at the top and at the left.
    QTest::newRow("area off the origin")
        << QRect(0, 0, 654, 515) << QRect(60, 40, 1220, 680) << QPoint(60, 40);
    // Larger than the area: the top-left corner stays inside.
    QTest::newRow("larger than the area") << window << QRect(10, 20, 600, 400) << QPoint(10, 20);
    QTest::newRow("wider only") << window << QRect(0, 0, 600, 1000) << QPoint(0, 280);
  }

  void placeInside() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    QCOMPARE(window::PlaceInside(frame, available), place);
  }

  void programWindowLiesOnTheScreen_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("movedLeft");  // to the screen's right edge
    QTest::addColumn<bool>("movedUp");    // to the screen's bottom edge
    // How each edition's window is placed on this run's screen.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    struct Case {
      QSize screen;
      bool currentLeft, currentUp, earlierLeft, earlierUp;
    } cases[] = {
        {{700, 560}, true, true, true, true},
        {{1280, 720}, true, true, false, false},  // the earlier window fits where it is
        {{1920, 1080}, false, false, false, false},
    };
    for (const Case& c : cases) {
      if (c.screen != screen) continue;
      QTest::newRow("current") << int(Edition::Current) << c.currentLeft << c.currentUp;
      QTest::newRow("earlier") << int(Edition::Earlier) << c.earlierLeft << c.earlierUp;
    }
  }

  void programWindowLiesOnTheScreen() {
    QFETCH(int, edition);
    QFETCH(bool, movedLeft);
    QFETCH(bool, movedUp);
    vintok::testing::Harness setup{vintok::testing::NoWindow{}};
    QRect frame;
    QSize client;
    QRect available;
    bool visible = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("mainWindow")) continue;
        QVERIFY(QTest::qWaitForWindowActive(w));
        visible = w->isVisible();
        frame = w->frameGeometry();
        client = w->size();
        available = w->screen()->availableGeometry();
        w->close();
      }
    });
    const int code = window::RunMainWindow(setup.Deps(Edition(edition)));
    QCOMPARE(code, 0);
    QVERIFY(visible);
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())));
    // At the designed place, or just far enough in to touch the edge.
    const QPoint designed =
        Edition(edition) == Edition::Current ? QPoint(755, 280) : QPoint(610, 158);
    QCOMPARE(frame.x(), movedLeft ? available.width() - frame.width() : designed.x());
    QCOMPARE(frame.y(), movedUp ? available.height() - frame.height() : designed.y());
    // Moved, never resized.
    QCOMPARE(client, Edition(edition) == Edition::Current ? QSize(654, 515) : QSize(654, 491));
  }
};

VINTOK_APP_TEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
