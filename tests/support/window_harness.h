#pragma once

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "ibutton/onewire_port.h"
#include "ibutton/simulated_port.h"
#include "window/application.h"
#include "window/controls.h"
#include "window/main_window.h"

namespace vintok::testing {

// A 1-Wire port that only answers the start-up questions.
class FakePort : public ibutton::OneWirePort {
 public:
  bool hasDefaultPort = true;
  int defaultPortCalls = 0;
  int versionCalls = 0;
  int sessionOpens = 0;

  std::optional<ibutton::PortAddress> DefaultPort() override {
    ++defaultPortCalls;
    if (!hasDefaultPort) return std::nullopt;
    return ibutton::PortAddress{1, 6};
  }
  std::string Version() override {
    ++versionCalls;
    return "fake 1-Wire port";
  }
  int32_t OpenSession(ibutton::PortAddress) override {
    ++sessionOpens;
    return 0;
  }
  int16_t PreparePort(int32_t) override { return 0; }
  int16_t ReadRom(int32_t) override { return 0; }
  int16_t Reset(int32_t) override { return 0; }
  int16_t TouchByte(int32_t, uint8_t byte) override { return byte; }
  int16_t EndSession(int32_t) override { return 0; }
};

using FixedClock = vintok::testing::FixedClock;

// A fixture file of tests/data.
inline QString DataFile(const QString& relative) {
  return QStringLiteral(VINTOK_TEST_DATA_DIR "/") + relative;
}

// The file's bytes; nothing when it cannot be read.
inline QByteArray Bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Types `text` over the edit's whole content, also when the edit has the
// focus already (and so selected nothing on the way in).
inline void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::TabFocusReason);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// Plays the part of the event file: sets the event's values, or throws.
using LoadFn = std::function<void(config::EventConfig&)>;

// The whole program, for a test that runs the event file and the simulated
// reader: `fixture` names the event file copied into the program's folder
// (none: the program writes its defaults), `files` a seam in place of the
// real disk.
struct EventFile {
  const char* fixture = nullptr;
  disk::FileSystem* files = nullptr;
};

// RunMainWindow opens the window itself.
struct NoWindow {};

// What a window test runs: the real main window over a program folder of its
// own (removed with the harness), the fixed clock, whose pauses pass at once
// and are counted, and the real disk unless a test passes a seam. Opened
// three ways:
// - Harness(edition, load): the window alone, on a port that only answers
//   the start-up questions; `load` plays the event file, no file is read;
// - Harness(edition, EventFile{...}): the program as it runs at the finish,
//   the event file in its folder and the simulated reader with the fob that
//   PutFob lays on it;
// - Harness(NoWindow{}): what RunMainWindow works with (Deps()).
class Harness {
  // Declared first: the window works with them until it is gone.
  QTemporaryDir programDir_;
  QTemporaryDir fobDir_;
  std::optional<ibutton::SimulatedPort> reader_;
  disk::FileSystem* files_ = nullptr;

 public:
  FakePort port;
  FixedClock clock;
  disk::DiskFileSystem disk;
  // The system's default printer as the window sees it; none unless a test
  // provides one.
  std::function<std::unique_ptr<QPrinter>()> printer;
  int loadings = 0;  // of the window alone
  std::unique_ptr<window::MainWindow> window;
  bool created = false;  // the window found the port

  explicit Harness(Edition edition = Edition::Current, LoadFn load = {}) {
    window::MainWindowDeps deps = Deps(edition);
    deps.loadEvent = [this, load](config::EventConfig& event) {
      ++loadings;
      if (load) load(event);
      return std::vector<std::string>();
    };
    Open(std::move(deps));
  }
  Harness(Edition edition, EventFile event) : files_(event.files) {
    reader_.emplace(fobDir_.filePath(QStringLiteral("fob.txt")).toStdString(), disk);
    if (event.fixture != nullptr)
      QFile::copy(DataFile(QStringLiteral("ini/") + QString::fromLatin1(event.fixture)),
                  File(QStringLiteral("vintok.ini")));
    Open(Deps(edition));
  }
  explicit Harness(NoWindow) {}

  // What the window works with.
  window::MainWindowDeps Deps(Edition edition = Edition::Current) {
    return window::MainWindowDeps{
        .edition = edition,
        .exeDir = Dir(),
        .port = reader_ ? static_cast<ibutton::OneWirePort&>(*reader_) : port,
        .clock = clock,
        .showMessage = {},
        .openDefaultPrinter = [this]() -> std::unique_ptr<QPrinter> {
          return printer ? printer() : nullptr;
        },
        .loadEvent = {},
        .files = files_ != nullptr ? *files_ : disk};
  }

  // The program's folder, as the window keeps it (with a separator).
  QString Dir() const { return programDir_.path() + u'/'; }
  QString File(const QString& name) const { return Dir() + name; }
  QByteArray FileBytes(const char* name) const { return Bytes(File(QString::fromLatin1(name))); }
  bool Exists(const char* name) const { return QFileInfo::exists(File(QString::fromLatin1(name))); }

  // Shows the window and waits for its first activation, which loads the
  // event.
  bool Show() {
    if (!created) return false;
    window->show();
    return QTest::qWaitForWindowActive(window.get());
  }

  // Lays the fob of a fixture on the reader; the reader reads the file afresh
  // at every session.
  bool PutFob(const char* fixture) {
    const QString target = fobDir_.filePath(QStringLiteral("fob.txt"));
    QFile::remove(target);
    return QFile::copy(DataFile(QStringLiteral("fobs/") + QString::fromLatin1(fixture)), target);
  }

  // The operator types the start number and the fob number and clicks
  // "Read" with the fob on the reader.
  void Read(const char* fob, const QString& start, const QString& fobNumber) {
    PutFob(fob);
    Retype(Edit("startNumber"), start);
    Retype(Edit("fobNumber"), fobNumber);
    clock.pauses = 0;
    clock.paused = {};
    QTest::mouseClick(Find<QPushButton>("readButton"), Qt::LeftButton);
  }
  // The pauses of the latest read.
  int Pauses() const { return clock.pauses; }
  int PausedMilliseconds() const { return static_cast<int>(clock.paused.count()); }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
  QString Text(const char* name) const { return Edit(name)->text(); }
  QColor Colour(const char* name) const {
    return Edit(name)->palette().color(QPalette::Base);  // the field's background
  }
  QString Report() const { return Find<QPlainTextEdit>("reportArea")->toPlainText(); }
  QString Slot(int row, int column) const {
    return Find<QTableWidget>("slotGrid")->item(row, column)->text();
  }
  QStringList SlotColumn(int column) const {
    QStringList cells;
    for (int row = 0; row < 32; ++row) cells << Slot(row, column);
    return cells;
  }
  QStringList RomCells() const {
    QStringList cells;
    for (int column = 0; column < 8; ++column)
      cells << Find<QTableWidget>("registrationGrid")->item(0, column)->text();
    return cells;
  }
  static QString Focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  }

 private:
  void Open(window::MainWindowDeps deps) {
    window = std::make_unique<window::MainWindow>(std::move(deps));
    created = window->FindDefaultPort();
  }
};

// Gives the edit the focus as the Tab key would and types `text` over its
// selected content (an empty text erases it).
inline void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::TabFocusReason);
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// What the error box would have shown.
struct ErrorBoxes {
  QStringList titles;
  QStringList texts;

  ErrorBoxes() {
    static_cast<window::VintokApplication*>(qApp)->SetErrorPresenter(
        [this](const QString& title, const QString& text) {
          titles << title;
          texts << text;
        });
  }
  ~ErrorBoxes() { static_cast<window::VintokApplication*>(qApp)->SetErrorPresenter({}); }
};

// Closes the next modal box the program shows, as the operator does: once the
// box is up and has the focus, its text goes to `text` and it is accepted.
// Call it just before the action that opens the box; the box's own event loop
// runs the wait. `text` must outlive that action.
inline void AcceptNextModalBox(QString& text) {
  QTimer::singleShot(0, [&text] {
    QWidget* box = nullptr;
    if (!QTest::qWaitFor([&box] { return (box = QApplication::activeModalWidget()) != nullptr; }))
      return;
    if (!QTest::qWaitForWindowActive(box)) return;
    if (auto* message = qobject_cast<QMessageBox*>(box)) text = message->text();
    if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->accept();
  });
}

}  // namespace vintok::testing

// The test program's main: the program's own application object, so that an
// error raised in a handler reaches the error box as in the program.
#define VINTOK_APP_TEST_MAIN(TestClass)                        \
  int main(int argc, char* argv[]) {                           \
    vintok::window::VintokApplication application(argc, argv); \
    TestClass test;                                            \
    return QTest::qExec(&test, argc, argv);                    \
  }
