// Whole runs of the program as the operator makes them: the real main window
// loads the event file from its directory at its first activation, a fob lies
// on the simulated reader, the operator types the numbers and clicks "Read",
// and the test looks at what the window shows and at the bytes of the run log
// and the export file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <system_error>

#include "disk/disk_file_system.h"
#include "forwarding_file_system.h"
#include "genuine_marker.h"
#include "ibutton/simulated_port.h"
#include "readout/append_file.h"
#include "readout/append_marker.h"
#include "readout/export_file.h"
#include "window_harness.h"

using vintok::Edition;
using vintok::testing::Bytes;
using vintok::testing::DataFile;
using vintok::testing::ErrorBoxes;
using vintok::testing::EventFile;
using vintok::testing::Harness;
using vintok::testing::Retype;
using vintok::testing::TypeInto;
namespace window = vintok::window;
namespace readout = vintok::readout;
namespace disk = vintok::disk;

namespace {

QByteArray Expected(const char* name) {
  return Bytes(DataFile(QStringLiteral("expected/") + QString::fromLatin1(name)));
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The report area's whole text for these lines, each ending in a line break
// as the window leaves them.
QString Lines(const QStringList& lines) { return lines.join(u'\n') + u'\n'; }

const QByteArray kKorHeader = QByteArray::fromStdString(vintok::readout::KorFileHeader());

// The disk, except that one file (named by the end of its path) misbehaves:
// it cannot be opened, or the disk fills up after a number of bytes of a
// write, which the caller then sees fail.
class FaultyFiles : public vintok::testing::ForwardingFileSystem {
 public:
  enum class Fault { None, RefuseOpen, FullAfter };

  Fault fault = Fault::None;
  QString failingFile;  // "ibutton.kor", "ibutton.log"
  std::size_t bytesThatFit = 0;
  int failures = 0;

  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    if (fault == Fault::RefuseOpen && Failing(path)) {
      ++failures;
      error = std::make_error_code(std::errc::permission_denied);
      return nullptr;
    }
    return ForwardingFileSystem::Open(path, mode, error);
  }

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string& path, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    if (fault != Fault::FullAfter || !Failing(path)) return file;
    return std::make_unique<FillingFile>(std::move(file), *this);
  }

 private:
  bool Failing(const std::string& path) const {
    return fault != Fault::None && QString::fromStdString(path).endsWith(u'/' + failingFile);
  }

  // Lets the first bytes of a write through, then reports a full disk.
  class FillingFile : public vintok::testing::ForwardingFile {
   public:
    FillingFile(std::unique_ptr<disk::File> file, FaultyFiles& owner)
        : ForwardingFile(std::move(file)), owner_(owner) {}
    std::error_code Write(std::string_view bytes) override {
      if (bytes.size() <= owner_.bytesThatFit) return Inner().Write(bytes);
      ++owner_.failures;
      if (std::error_code error = Inner().Write(bytes.substr(0, owner_.bytesThatFit))) return error;
      return std::make_error_code(std::errc::no_space_on_device);
    }

   private:
    FaultyFiles& owner_;
  };
};

// The marker an append of `block` to `file`, then `before` bytes long,
// puts beside it.
QByteArray GenuineMarker(const QString& file, qint64 before, const QByteArray& block) {
  return QByteArray::fromStdString(vintok::testing::GenuineMarker(
      file.toStdString(), static_cast<uint64_t>(before), block.toStdString()));
}

// The slot grid's first column: every slot number, start and finish marked.
QStringList SlotNames(int start, int finish) {
  QStringList names;
  for (int slot = 0; slot < 32; ++slot) {
    QString name = QString::number(slot);
    if (slot == start) {
      name += QStringLiteral(" (START)");
    } else if (slot == finish) {
      name += QStringLiteral(" (FINISH)");
    }
    names << name;
  }
  return names;
}

// A grid column of " " with the given rows set.
QStringList TimeColumn(std::initializer_list<std::pair<int, const char*>> rows) {
  QStringList cells(32, QStringLiteral(" "));
  for (const auto& [row, text] : rows) cells[row] = QString::fromLatin1(text);
  return cells;
}

QStringList Banner(Edition edition) { return window::BannerLines(edition); }

QStringList Summary(const char* offset, int start, int finish, Edition edition) {
  return {QString(),
          QStringLiteral("PC time : 19/06/2012 12:00:00"),
          QStringLiteral("UTC time: 10:0:0"),
          QStringLiteral("UTC Hours Offset: ") + QString::fromLatin1(offset),
          QString(),
          QString(),
          QStringLiteral("Start Control: ") + QString::number(start),
          QStringLiteral("Finish Control: ") + QString::number(finish),
          edition == Edition::Earlier ? QStringLiteral("(read from .INI file)")
                                      : QStringLiteral("(from .INI file)")};
}

const QStringList kWorkedReport{"iButton fob No. 12",
                                "Foxes Found - 3",
                                "Run Time -  52:05",
                                "Fox   Split    Cumulative",
                                "S (0)    ",
                                "F2 (2)     12:30   12:30",
                                "F1 (1)     12:40   25:10",
                                "F3 (3)     14:50   40:00",
                                "Z (31)     12:05   52:05",
                                "",
                                "KESTRIX timing system"};

const QStringList kWorkedTimes = TimeColumn({{0, "19/06/2012 10:00:00"},
                                             {1, "19/06/2012 10:25:10"},
                                             {2, "19/06/2012 10:12:30"},
                                             {3, "19/06/2012 10:40:00"},
                                             {31, "19/06/2012 10:52:05"}});

}  // namespace

class ReadWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // --- The event file, loaded at the first activation.

  void activationShowsTheSummary_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("ini");  // fixture name, or the file's text
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<QString>("typedStart");
    QTest::addColumn<QString>("proposedFob");
    QTest::newRow("worked example") << int(Edition::Current) << "worked_example.ini"
                                    << Summary("+2", 0, 31, Edition::Current) << "12"
                                    << "12";
    // Upper- and lower-case names, hexadecimal values, Start1Fob 201.
    QTest::newRow("full event file") << int(Edition::Current) << "event_full.ini"
                                     << Summary("+2", 1, 30, Edition::Current) << "7"
                                     << "207";
    QTest::newRow("negative offset")
        << int(Edition::Current) << "[Event]\r\nUTCoffset=-5\r\n[Control]\r\nFinish=9\r\n"
        << Summary("-5", 0, 9, Edition::Current) << "1"
        << "101";
    // [Control] is not the earlier edition's section: its presets stay.
    QTest::newRow("earlier, full event file") << int(Edition::Earlier) << "event_full.ini"
                                              << Summary("+2", 0, 31, Edition::Earlier) << "7"
                                              << "000";
    QTest::newRow("earlier, worked example") << int(Edition::Earlier) << "worked_example.ini"
                                             << Summary("+2", 0, 31, Edition::Earlier) << "12"
                                             << "000";
  }

  void activationShowsTheSummary() {
    QFETCH(int, edition);
    QFETCH(QString, ini);
    QFETCH(QStringList, summary);
    QFETCH(QString, typedStart);
    QFETCH(QString, proposedFob);
    ErrorBoxes boxes;
    const bool fixture = ini.endsWith(QStringLiteral(".ini"));
    Harness p(Edition(edition), EventFile{fixture ? qPrintable(ini) : nullptr});
    if (!fixture) QVERIFY(WriteBytes(p.File(QStringLiteral("vintok.ini")), ini.toLatin1()));
    p.window->SetStartNumText(QStringLiteral("5"));
    QVERIFY(p.Show());
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.Report(), Lines(Banner(Edition(edition)) + summary));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    auto* sg1 = p.Find<QTableWidget>("slotGrid");
    QCOMPARE(sg1->visualRect(sg1->model()->index(0, 0)).width(), 100);
    QCOMPARE(sg1->visualRect(sg1->model()->index(0, 1)).width(), 300);
    // The loaded first fob number is what the proposal works with.
    QTest::keyClicks(p.Edit("startNumber"), typedStart);
    QCOMPARE(p.Text("fobNumber"), proposedFob);
  }

  void firstRunWritesTheDefaultFile_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("defaultFile");
    QTest::newRow("current") << int(Edition::Current) << "default_current.ini";
    QTest::newRow("earlier") << int(Edition::Earlier) << "default_earlier.ini";
  }

  void firstRunWritesTheDefaultFile() {
    QFETCH(int, edition);
    QFETCH(QString, defaultFile);
    ErrorBoxes boxes;
    Harness p(Edition(edition), EventFile{});
    QVERIFY(p.Show());
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.FileBytes("vintok.ini"), Bytes(DataFile(QStringLiteral("ini/") + defaultFile)));
    QCOMPARE(p.Report(), Lines(Banner(Edition(edition)) + Summary("+0", 0, 31, Edition(edition))));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    if (Edition(edition) == Edition::Current) {
      // Nothing was read back in this run: no first fob number yet.
      QTest::keyClicks(p.Edit("startNumber"), "5");
      QCOMPARE(p.Text("fobNumber"), QStringLiteral("5"));
    }
  }

  void firstRunWindowIsShut() {
    // The default file gives no event date in its first run: every punch of
    // 2012 lies outside the window, so the read reports both errors.
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "3", "3");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.SlotColumn(1), TimeColumn({{0, " (NO PUNCH)"}, {31, " (NO PUNCH)"}}));
    QVERIFY2(p.Report().endsWith(QStringLiteral(
                 "\n**Start Punch ERROR**\n**Finish Punch ERROR**\n\nKESTRIX timing system\n")),
             qPrintable(p.Report()));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 0, 0));
    QVERIFY(!p.Exists("ibutton.kor"));
  }

  void failedLoadingShowsTheErrorBoxOnly_data() {
    QTest::addColumn<QString>("ini");  // fixture name, or the file's text
    QTest::addColumn<QString>("error");
    QTest::newRow("Feb 30") << "feb30.ini"
                            << "Invalid argument to date encode.";
    QTest::newRow("start slot outside the fob") << "[Control]\r\nStart=40\r\n"
                                                << "Control Start = 40 is not a slot from 0 to 31.";
    QTest::newRow("finish slot outside the fob")
        << "[Control]\r\nFinish=-1\r\n"
        << "Control Finish = -1 is not a slot from 0 to 31.";
    // vintok.ini cannot be created: a directory stands in its place.
    QTest::newRow("default file not writable") << "<directory>"
                                               << "Unable to write to %1vintok.ini.";
    // The loading goes through the window's file seam like the reads.
    QTest::newRow("default file refused by the disk") << "<refused>"
                                                      << "Unable to write to %1vintok.ini.";
  }

  void failedLoadingShowsTheErrorBoxOnly() {
    QFETCH(QString, ini);
    QFETCH(QString, error);
    ErrorBoxes boxes;
    const bool fixture = ini.endsWith(QStringLiteral(".ini"));
    FaultyFiles files;
    files.fault = FaultyFiles::Fault::RefuseOpen;
    files.failingFile = QStringLiteral("vintok.ini");
    const bool refused = ini == QStringLiteral("<refused>");
    Harness p(Edition::Current,
              EventFile{fixture ? qPrintable(ini) : nullptr, refused ? &files : nullptr});
    if (ini == QStringLiteral("<directory>")) {
      QVERIFY(QDir(p.Dir()).mkdir(QStringLiteral("vintok.ini")));
    } else if (!fixture && !refused) {
      QVERIFY(WriteBytes(p.File(QStringLiteral("vintok.ini")), ini.toLatin1()));
    }
    p.window->SetStartNumText(QStringLiteral("4"));
    QVERIFY(p.Show());
    QCOMPARE(boxes.texts,
             QStringList({error.contains(QStringLiteral("%1")) ? error.arg(p.Dir()) : error}));
    QCOMPARE(boxes.titles, QStringList({window::ProgramTitle()}));
    QCOMPARE(p.Report(), Lines(Banner(Edition::Current)));  // no summary
    QCOMPARE(p.Text("startNumber"), QStringLiteral("4"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("4"));
    QCOMPARE(p.Focused(), QStringLiteral("slotGrid"));

    // Every read is refused with the reason, and nothing is written.
    for (int attempt = 0; attempt < 2; ++attempt) {
      p.Read("worked-example.txt", "12", "12");
      QVERIFY2(p.Report().startsWith(QStringLiteral("NO READ: THE EVENT FILE DID NOT LOAD\n")),
               qPrintable(p.Report()));
      QVERIFY(p.Report().endsWith(
          QStringLiteral("\nFIX vintok.ini (OR ITS FOLDER) AND START THE PROGRAM AGAIN")));
    }
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(p.SlotColumn(1), QStringList(32, QString()));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("12"));
    QVERIFY(!p.Exists("ibutton.log"));
    QVERIFY(!p.Exists("ibutton.kor"));
    if (refused) QVERIFY(!p.Exists("vintok.ini"));
  }

  void halfLoadedEventFileIsNeverRead() {
    // The worked example with a start slot outside the fob: the loading stops
    // before the fox numbers and the first fob number. A read would lose the
    // three foxes and export the start and finish only; it is refused.
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(WriteBytes(
        p.File(QStringLiteral("vintok.ini")),
        p.FileBytes("vintok.ini")
            .replace("[Control]\r\nStart=0\r\nFinish=31", "[Control]\r\nStart=40\r\nFinish=31")));
    QVERIFY(p.Show());
    QCOMPARE(boxes.texts, QStringList({"Control Start = 40 is not a slot from 0 to 31."}));
    boxes.texts.clear();
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.Report(), Lines({"NO READ: THE EVENT FILE DID NOT LOAD",
                                "Control Start = 40 is not a slot from 0 to 31",
                                "FIX vintok.ini (OR ITS FOLDER) AND START THE PROGRAM AGAIN"})
                             .chopped(1));
    QCOMPARE(p.SlotColumn(1), QStringList(32, QString()));
    QCOMPARE(p.RomCells(), QStringList(8, QString()));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("12"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    QVERIFY(!p.Exists("ibutton.log"));
    QVERIFY(!p.Exists("ibutton.kor"));
  }

  void unreadableEventFileShowsTheFileAndTheReason() {
    // The file is there, but the disk refuses to open it (no permission).
    ErrorBoxes boxes;
    FaultyFiles files;
    files.fault = FaultyFiles::Fault::RefuseOpen;
    files.failingFile = QStringLiteral("vintok.ini");
    Harness p(Edition::Current, EventFile{"worked_example.ini", &files});
    QVERIFY(p.Show());
    const QString reason =
        QString::fromStdString(std::make_error_code(std::errc::permission_denied).message());
    QCOMPARE(boxes.texts,
             QStringList({QStringLiteral("Unable to read ") + p.File(QStringLiteral("vintok.ini")) +
                          QStringLiteral(": ") + reason + u'.'}));
    QCOMPARE(p.Report(), Lines(Banner(Edition::Current)));  // no summary
    p.Read("worked-example.txt", "12", "12");
    QVERIFY2(p.Report().startsWith(QStringLiteral("NO READ: THE EVENT FILE DID NOT LOAD\n")),
             qPrintable(p.Report()));
    QVERIFY(!p.Exists("ibutton.log"));
    QVERIFY(!p.Exists("ibutton.kor"));
  }

  void activationLoadsOncePerRun() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    const QString afterLoading = p.Report();
    QTest::keyClicks(p.Edit("startNumber"), "5");
    // A changed file would show in a second summary.
    QVERIFY(WriteBytes(p.File(QStringLiteral("vintok.ini")), "[Event]\r\nUTCoffset=-7\r\n"));

    // Another window of the program takes the focus and gives it back.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.close();
    p.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));

    // A real modal error box comes and goes ("Read" with a start number
    // that is not a number).
    static_cast<window::VintokApplication*>(qApp)->SetErrorPresenter({});
    Retype(p.Edit("startNumber"), QStringLiteral("x"));
    QString boxText;
    vintok::testing::AcceptNextModalBox(boxText);
    QTest::mouseClick(p.Find<QPushButton>("readButton"), Qt::LeftButton);
    QCOMPARE(boxText, QStringLiteral("'x' is not a valid integer value."));
    p.window->activateWindow();
    // The window handles its activation as it comes: once it is active again,
    // a second loading would have run.
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));

    QCOMPARE(p.Report(), QStringLiteral("READING iBUTTON MEMORY"));
    QVERIFY(afterLoading.endsWith(QStringLiteral("\n(from .INI file)\n")));
    QCOMPARE(afterLoading.count(QStringLiteral("PC time")), 1);
    QCOMPARE(p.Text("startNumber"), QStringLiteral("x"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("0"));  // proposed from x: offset 0
  }

  // --- Reads.

  void workedExampleEndToEnd() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    TypeInto(p.Edit("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("12"));  // Start1Fob=1
    p.Read("worked-example.txt", "12", "12");

    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.SlotColumn(0), SlotNames(0, 31));
    QCOMPARE(p.SlotColumn(1), kWorkedTimes);
    QCOMPARE(p.Slot(0, 0), QStringLiteral("0 (START)"));
    QCOMPARE(p.Slot(31, 0), QStringLiteral("31 (FINISH)"));
    QCOMPARE(p.RomCells(), QStringList({"7B", "00", "00", "00", "11", "3E", "5A", "0C"}));
    QCOMPARE(p.Text("registrationNumber"), QStringLiteral("890092119094460539"));
    QCOMPARE(p.Report(), Lines(kWorkedReport));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Colour("fobNumber"), QColor(0, 255, 0));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    QCOMPARE(p.FileBytes("ibutton.log"), Expected("worked_example.log"));
    QCOMPARE(p.FileBytes("ibutton.kor"), Expected("worked_example.kor"));
    // The fob's timing went through the window's pauses, not real sleeps.
    QCOMPARE(p.Pauses(), 83);
    QCOMPARE(p.PausedMilliseconds(), 174);
  }

  void readWithBothErrorsKeepsTheEntries() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    p.Read("late-start-no-finish.txt", "7", "7");

    QCOMPARE(boxes.texts, QStringList());
    // The start punched at 06:00 local, before the event opened; no finish.
    QCOMPARE(p.SlotColumn(1), TimeColumn({{0, " (NO PUNCH)"},
                                          {1, "19/06/2012 10:25:10"},
                                          {2, " (NO PUNCH)"},
                                          {3, " (NO PUNCH)"},
                                          {31, " (NO PUNCH)"}}));
    // The fallback finish is the start plus 120 x 120 seconds, ten o'clock,
    // which lies before the fox punch.
    const QStringList report{"iButton fob No. 7",
                             "Foxes Found - 0",
                             "Run Time - 240:00",
                             "Fox   Split    Cumulative",
                             "S (1)    ",
                             "Z (31)    -25:10  -25:10",
                             "**Start Punch ERROR**",
                             "**Finish Punch ERROR**",
                             ""};
    QCOMPARE(p.Report(), Lines(report + QStringList{"KESTRIX timing system"}));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("7"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("7"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 0, 0));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    QCOMPARE(p.FileBytes("ibutton.log"),
             (report.join(QStringLiteral("\r\n")) + "\r\n\r\n-----------------------\r\n\r\n")
                 .toLatin1());
    QVERIFY(!p.Exists("ibutton.kor"));

    // Typing the start number again gives the field back its window colour.
    TypeInto(p.Edit("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
  }

  void secondCleanReadAppendsASecondBlock() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.Report(), Lines(kWorkedReport));  // replaced, not added to
    const QByteArray once = Expected("worked_example.kor");
    QVERIFY(once.startsWith(kKorHeader));
    QCOMPARE(p.FileBytes("ibutton.kor"), once + once.mid(kKorHeader.size()));
    QCOMPARE(p.FileBytes("ibutton.log"),
             Expected("worked_example.log") + Expected("worked_example.log"));
    QCOMPARE(p.Colour("fobNumber"), QColor(0, 255, 0));
  }

  // The previous run was killed in the middle of its export: the next start
  // cuts the unfinished block off before anything reads the file.
  // It does so whatever the event file holds, also when it does not load.
  void startUpCutsAnExportBlockAKilledRunLeftHalfWritten_data() {
    QTest::addColumn<QByteArray>("ini");  // empty: the worked example
    QTest::addColumn<QStringList>("told");
    QTest::newRow("event file loads") << QByteArray() << QStringList();
    QTest::newRow("event file does not load") << QByteArray("[Event]\r\nDay=30\r\nMonth=2\r\n")
                                              << QStringList{"Invalid argument to date encode."};
  }

  void startUpCutsAnExportBlockAKilledRunLeftHalfWritten() {
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, told);
    const QByteArray whole = Expected("worked_example.kor");
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    if (!ini.isEmpty()) QVERIFY(WriteBytes(p.File(QStringLiteral("vintok.ini")), ini));
    const QByteArray next = whole.mid(kKorHeader.size()).replace("12", "13");
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.kor")), whole + next.left(57)));
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.kor.pending")),
                       GenuineMarker(p.File(QStringLiteral("ibutton.kor")), whole.size(), next)));
    ErrorBoxes boxes;
    QVERIFY(p.Show());
    QCOMPARE(boxes.texts, told);
    QCOMPARE(p.FileBytes("ibutton.kor"), whole);
    QVERIFY(!p.Exists("ibutton.kor.pending"));
  }

  // The same for the readout archive: a record the kill cut short goes.
  void startUpCutsAnArchiveRecordAKilledRunLeftHalfWritten() {
    Harness first(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(first.Show());
    first.Read("worked-example.txt", "12", "12");
    const QByteArray whole = first.FileBytes("ibutton.reads.csv");
    QCOMPARE(whole.count('\n'), 2);  // the header and one record

    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    const QByteArray record = "2012-06-19 12:00:00,current,13,13,0,,,0C5A3E11,0000\r\n";
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.reads.csv")), whole + record.left(30)));
    QVERIFY(WriteBytes(
        p.File(QStringLiteral("ibutton.reads.csv.pending")),
        GenuineMarker(p.File(QStringLiteral("ibutton.reads.csv")), whole.size(), record)));
    QVERIFY(p.Show());
    QCOMPARE(p.FileBytes("ibutton.reads.csv"), whole);
    QVERIFY(!p.Exists("ibutton.reads.csv.pending"));
  }

  // Stale markers that prove nothing (an earlier version's lengths) beside
  // an export of whole blocks and a run log: the start cuts and deletes
  // nothing, keeps the markers aside and says so once, naming the files;
  // reads and exports go on as usual.
  void startUpKeepsStaleMarkersAsideAndTouchesNoFile() {
    const QByteArray kor = Expected("worked_example.kor");
    const QByteArray log = Expected("worked_example.log");
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.kor")), kor));
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.log")), log));
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.kor.pending")), "100 100000"));
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.log.pending")), "0 100000"));
    ErrorBoxes boxes;
    QVERIFY(p.Show());
    const auto told = [&p](const char* name) {
      const QString file = p.File(QString::fromLatin1(name));
      return file + QStringLiteral(" was left as it is: ") + file +
             QStringLiteral(".pending is not a marker of this program; it is kept as ") + file +
             QStringLiteral(".pending.1.kept");
    };
    QCOMPARE(boxes.texts, QStringList{told("ibutton.log") + u'\n' + told("ibutton.kor") + u'.'});
    QCOMPARE(p.FileBytes("ibutton.kor"), kor);
    QCOMPARE(p.FileBytes("ibutton.log"), log);
    QCOMPARE(p.FileBytes("ibutton.kor.pending.1.kept"), QByteArray("100 100000"));
    QCOMPARE(p.FileBytes("ibutton.log.pending.1.kept"), QByteArray("0 100000"));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));

    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(p.FileBytes("ibutton.kor"), kor + kor.mid(kKorHeader.size()));
    QCOMPARE(p.FileBytes("ibutton.log"), log + log);
  }

  // A folder in the place of the run log's marker, on a disk that renames
  // nothing: the start says so once, naming the marker, and the reads go on
  // without a marker and without another word.
  void markerFolderThatCannotBeMovedIsToldOnceAndBlocksNothing() {
    class NoRenames final : public vintok::testing::ForwardingFileSystem {
     public:
      std::error_code Rename(const std::string&, const std::string&) override {
        return std::make_error_code(std::errc::permission_denied);
      }
    };
    NoRenames files;
    Harness p(Edition::Current, EventFile{"worked_example.ini", &files});
    QVERIFY(QDir(p.Dir()).mkdir(QStringLiteral("ibutton.log.pending")));
    QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.log")), ""));
    ErrorBoxes boxes;
    QVERIFY(p.Show());
    const QString log = p.File(QStringLiteral("ibutton.log"));
    QCOMPARE(boxes.texts,
             QStringList{log + QStringLiteral(" was left as it is: ") + log +
                         QStringLiteral(".pending is not a file and cannot be moved aside (") +
                         QString::fromStdString(
                             std::make_error_code(std::errc::permission_denied).message()) +
                         QStringLiteral("); ") + log +
                         QStringLiteral(" is written without protection against an interrupted "
                                        "write.")});
    p.Read("worked-example.txt", "12", "12");
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(p.FileBytes("ibutton.log"),
             Expected("worked_example.log") + Expected("worked_example.log"));
    QCOMPARE(p.Colour("fobNumber"), QColor(0, 255, 0));
  }

  // An archive that cannot be written costs nothing else: the read is
  // reported, logged and exported and closes as usual, then the error box
  // names the archive.
  void unwritableArchiveIsToldAfterTheReadClosed() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(QDir(p.Dir()).mkdir(QStringLiteral("ibutton.reads.csv")));
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts, QStringList({QStringLiteral("Unable to write to %1ibutton.reads.csv: "
                                                      "Is a directory.")
                                           .arg(p.Dir())}));
    QCOMPARE(p.Report(), Lines(kWorkedReport));
    QCOMPARE(p.FileBytes("ibutton.log"), Expected("worked_example.log"));
    QCOMPARE(p.FileBytes("ibutton.kor"), Expected("worked_example.kor"));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Colour("fobNumber"), QColor(0, 255, 0));
  }

  void unwritableExportShowsTheReasonAndKeepsTheFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused (read-only)") << "refuse"
                                         << "Permission denied";
    QTest::newRow("export file is a directory") << "directory"
                                                << "Is a directory";
  }

  void unwritableExportShowsTheReasonAndKeepsTheFile() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    ErrorBoxes boxes;
    FaultyFiles files;
    Harness p(Edition::Current, EventFile{"worked_example.ini", &files});
    const QByteArray oldExport = kKorHeader + "# -- Start No.3 Fob No:3 --\r\n";
    if (how == QStringLiteral("refuse")) {
      QVERIFY(WriteBytes(p.File(QStringLiteral("ibutton.kor")), oldExport));
      files.fault = FaultyFiles::Fault::RefuseOpen;
      files.failingFile = QStringLiteral("ibutton.kor");
    } else {
      QVERIFY(QDir(p.Dir()).mkdir(QStringLiteral("ibutton.kor")));
    }
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");

    QCOMPARE(boxes.texts,
             QStringList(
                 {QStringLiteral("Unable to write to %1ibutton.kor: %2.").arg(p.Dir(), reason)}));
    QCOMPARE(boxes.titles, QStringList({window::ProgramTitle()}));
    if (how == QStringLiteral("refuse")) {
      QCOMPARE(files.failures, 1);
      QCOMPARE(p.FileBytes("ibutton.kor"), oldExport);
    } else {
      QVERIFY(QFileInfo(p.File(QStringLiteral("ibutton.kor"))).isDir());
    }
    // The report with its trailer was shown and logged before the export.
    QCOMPARE(p.Report(), Lines(kWorkedReport));
    QCOMPARE(p.FileBytes("ibutton.log"), Expected("worked_example.log"));
    QCOMPARE(p.SlotColumn(1), kWorkedTimes);
    QCOMPARE(p.Text("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("12"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
  }

  void fullDiskKeepsTheFilesOldLength_data() {
    QTest::addColumn<QString>("failingFile");
    QTest::addColumn<int>("bytesThatFit");
    QTest::newRow("export, first bytes") << "ibutton.kor" << 1;
    QTest::newRow("export, within the block") << "ibutton.kor" << 60;
    QTest::newRow("log, within the block") << "ibutton.log" << 40;
  }

  void fullDiskKeepsTheFilesOldLength() {
    QFETCH(QString, failingFile);
    QFETCH(int, bytesThatFit);
    ErrorBoxes boxes;
    FaultyFiles files;
    Harness p(Edition::Current, EventFile{"worked_example.ini", &files});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");  // both files now hold one block
    QCOMPARE(boxes.texts, QStringList());
    const QByteArray log = p.FileBytes("ibutton.log");
    const QByteArray kor = p.FileBytes("ibutton.kor");

    files.fault = FaultyFiles::Fault::FullAfter;
    files.failingFile = failingFile;
    files.bytesThatFit = std::size_t(bytesThatFit);
    p.Read("worked-example.txt", "12", "12");

    QCOMPARE(files.failures, 1);
    const bool logFailed = failingFile.endsWith(QStringLiteral(".log"));
    // A failed run log stops the read before the export: the box says so and
    // where the read is kept.
    const QString unlogged = QStringLiteral(
                                 "\nThe result was not written to %1ibutton.kor either; the "
                                 "read is kept in %1ibutton.reads.csv, from which vintok-replay "
                                 "rebuilds both files")
                                 .arg(p.Dir());
    QCOMPARE(boxes.texts,
             QStringList({QStringLiteral("Unable to write to %1%2: No space left on device%3.")
                              .arg(p.Dir(), failingFile, logFailed ? unlogged : QString())}));
    QCOMPARE(p.FileBytes("ibutton.kor"), kor);
    QCOMPARE(p.FileBytes("ibutton.log"), logFailed ? log : log + log);
    // A log that cannot be written stops the read before the trailer.
    QCOMPARE(p.Report(), logFailed ? Lines(kWorkedReport.mid(0, kWorkedReport.size() - 1))
                                   : Lines(kWorkedReport));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("12"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));

    // The disk has room again: the next read lands whole.
    files.fault = FaultyFiles::Fault::None;
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(p.FileBytes("ibutton.kor"), kor + kor.mid(kKorHeader.size()));
  }

  void fobThatNeverVerifiesLeavesTheGrid() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");
    const QByteArray log = p.FileBytes("ibutton.log");
    const QByteArray kor = p.FileBytes("ibutton.kor");

    p.Read("never-agrees.txt", "5", "5");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.Report(), QStringLiteral("READ FAILED, TRY AGAIN"));
    QCOMPARE(p.SlotColumn(0), SlotNames(0, 31));
    QCOMPARE(p.SlotColumn(1), kWorkedTimes);
    // The registration number of the new fob is shown.
    QCOMPARE(p.RomCells(), QStringList({"08", "F7", "E6", "D5", "C4", "B3", "A2", "01"}));
    QCOMPARE(p.Text("registrationNumber"), QStringLiteral("117854198248699656"));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("5"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("5"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
    QCOMPARE(p.FileBytes("ibutton.log"), log);
    QCOMPARE(p.FileBytes("ibutton.kor"), kor);
  }

  void startNumberThatIsNoNumber() {
    ErrorBoxes boxes;
    Harness p(Edition::Current, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "7 ", "7");
    QCOMPARE(boxes.texts, QStringList({"'7 ' is not a valid integer value."}));
    QCOMPARE(boxes.titles, QStringList({window::ProgramTitle()}));
    QCOMPARE(p.Report(), QStringLiteral("READING iBUTTON MEMORY"));
    QCOMPARE(p.SlotColumn(1), QStringList(32, QString()));
    QCOMPARE(p.Text("registrationNumber"), QString());
    QCOMPARE(p.Text("startNumber"), QStringLiteral("7 "));
    QCOMPARE(p.Pauses(), 0);
    QVERIFY(!p.Exists("ibutton.log"));
  }

  void startTimeOverride_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("switchOn");  // click the override switch (current edition)
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("startCell");
    QTest::addColumn<QString>("runTime");
    QTest::addColumn<QByteArray>("startLine");
    const QByteArray asRead = "127 12 10:00:00'00 19.06.12 0; #start";
    const QByteArray at0930 = "127 12 09:30:00'00 19.06.12 0; #start";
    QTest::newRow("switched on") << int(Edition::Current) << true << "09"
                                 << "30"
                                 << "19/06/2012 09:30:00"
                                 << "Run Time -  82:05" << at0930;
    QTest::newRow("switched off") << int(Edition::Current) << false << "09"
                                  << "30"
                                  << "19/06/2012 10:00:00"
                                  << "Run Time -  52:05" << asRead;
    QTest::newRow("switched on, 00:00") << int(Edition::Current) << true << "00"
                                        << "00"
                                        << "19/06/2012 10:00:00"
                                        << "Run Time -  52:05" << asRead;
    QTest::newRow("earlier, no switch")
        << int(Edition::Earlier) << false << "09"
        << "30"
        << "19/06/2012 09:30:00"
        << "Run Time -  82:05" << QByteArray("253 12 09:30:00'00 19.06.12 0; #start");
  }

  void startTimeOverride() {
    QFETCH(int, edition);
    QFETCH(bool, switchOn);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, startCell);
    QFETCH(QString, runTime);
    QFETCH(QByteArray, startLine);
    ErrorBoxes boxes;
    Harness p(Edition(edition), EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    if (switchOn) QTest::mouseClick(p.Find("overrideSwitch"), Qt::LeftButton);
    Retype(p.Edit("overrideHour"), hour);
    Retype(p.Edit("overrideMinute"), minute);
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.Slot(0, 1), startCell);
    QCOMPARE(p.Report().split(u'\n').value(2), runTime);
    QVERIFY2(p.FileBytes("ibutton.kor").contains("\r\n" + startLine + "\r\n"),
             p.FileBytes("ibutton.kor").constData());
    // The override stays for the next competitor.
    QCOMPARE(p.Text("overrideHour"), hour);
    QCOMPARE(p.Text("overrideMinute"), minute);
  }

  // --- The earlier edition.

  void earlierEditionWithACurrentEventFile() {
    // [Control], [FoxNumber] and [SiNumber] mean nothing to it: start 0,
    // finish 31, no fox slot; the event date, hours and prefixes hold.
    ErrorBoxes boxes;
    Harness p(Edition::Earlier, EventFile{"event_full.ini"});
    QVERIFY(p.Show());
    p.Read("worked-example.txt", "12", "12");
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.SlotColumn(0), SlotNames(0, 31));
    QCOMPARE(p.SlotColumn(1),
             TimeColumn({{0, "19/06/2012 10:00:00"}, {31, "19/06/2012 10:52:05"}}));
    // Labels cut to eight characters.
    QCOMPARE(p.Report(), Lines({"iButton fob No. 12", "Foxes Found - 0", "Run Time -  52:05",
                                "Fox   Split    Cumulative", "START (0", "FINISH (  52:05   52:05",
                                "", "KESTRIX timing system"}));
    QCOMPARE(p.FileBytes("cup2012.kor"), kKorHeader +
                                             "# -- Start No.12 Fob No:12 --\r\n"
                                             "254 12 10:52:05'00 19.06.12 0; 0; #begin\r\n"
                                             "253 12 10:00:00'00 19.06.12 0; #start\r\n"
                                             "248 12 10:52:05'00 19.06.12 0; #finish\r\n");
  }

  void earlierEditionWorkedExample() {
    ErrorBoxes boxes;
    Harness p(Edition::Earlier, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    // No proposal: the operator types both numbers.
    TypeInto(p.Edit("startNumber"), QStringLiteral("12"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    p.Read("worked-example.txt", "12", "12");

    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(p.SlotColumn(0), SlotNames(0, 31));
    QCOMPARE(p.SlotColumn(1), kWorkedTimes);
    QCOMPARE(p.Report(), Lines({"iButton fob No. 12", "Foxes Found - 3", "Run Time -  52:05",
                                "Fox   Split    Cumulative", "S (0)   ", "F2 (2)    12:30   12:30",
                                "F1 (1)    12:40   25:10", "F3 (3)    14:50   40:00",
                                "Z (31)    12:05   52:05", "", "KESTRIX timing system"}));
    QCOMPARE(p.FileBytes("ibutton.log"), Expected("worked_example_earlier.log"));
    QCOMPARE(p.FileBytes("ibutton.kor"), Expected("worked_example_earlier.kor"));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));
    QCOMPARE(p.Pauses(), 82);
    QCOMPARE(p.PausedMilliseconds(), 182);
  }

  void earlierEditionReadWithErrorsClearsTheEntries() {
    ErrorBoxes boxes;
    Harness p(Edition::Earlier, EventFile{"worked_example.ini"});
    QVERIFY(p.Show());
    p.Read("late-start-no-finish.txt", "7", "7");
    QCOMPARE(boxes.texts, QStringList());
    const QStringList report{"iButton fob No. 7",
                             "Foxes Found - 0",
                             "Run Time - 240:00",
                             "Fox   Split    Cumulative",
                             "S (1)   ",
                             "Z (31)   -25:10  -25:10",
                             "**Start Punch Error**",
                             "**No Finish Punch**",
                             ""};
    QCOMPARE(p.Report(), Lines(report + QStringList{"KESTRIX timing system"}));
    QCOMPARE(p.FileBytes("ibutton.log"),
             (report.join(QStringLiteral("\r\n")) + "\r\n\r\n-----------------------\r\n\r\n")
                 .toLatin1());
    QVERIFY(!p.Exists("ibutton.kor"));
    QCOMPARE(p.Text("startNumber"), QStringLiteral("0"));
    QCOMPARE(p.Text("fobNumber"), QStringLiteral("000"));
    QCOMPARE(p.Colour("fobNumber"), QColor(255, 255, 255));
    QCOMPARE(p.Focused(), QStringLiteral("startNumber"));

    // With "0" and "000" the next "Read" is refused until both are typed.
    QTest::mouseClick(p.Find<QPushButton>("readButton"), Qt::LeftButton);
    QCOMPARE(p.Report(), QStringLiteral("PLEASE ENTER A START & FOB NUMBER"));
  }
};

VINTOK_APP_TEST_MAIN(ReadWindowTest)
#include "read_window_test.moc"
