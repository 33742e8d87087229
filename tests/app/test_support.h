#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "ibutton/onewire_port.h"
#include "window/application.h"
#include "window/controls.h"
#include "window/main_window.h"

namespace vintok::test {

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

// What the whole program (RunMainWindow) works with in a window test: the
// fake port, a fixed clock, the real disk and a program folder of its own,
// removed with the setup. A test changes the port or the returned
// dependencies (a message box) before it runs the program.
struct ProgramSetup {
  FakePort port;
  FixedClock clock;
  disk::DiskFileSystem disk;
  QTemporaryDir dir;

  QString Dir() const { return dir.path() + u'/'; }

  window::MainWindowDeps Deps(Edition edition = Edition::Current) {
    return window::MainWindowDeps{.edition = edition,
                                  .exeDir = Dir(),
                                  .port = port,
                                  .clock = clock,
                                  .showMessage = {},
                                  .openDefaultPrinter = {},
                                  .files = disk};
  }
};

// The main window with its configuration loading replaced: `load` plays the
// part of the event file (sets FobOffset, OpenHour, or throws).
using LoadFn = std::function<void(config::EventConfig&)>;
class TestWindow : public window::MainWindow {
 public:
  TestWindow(window::MainWindowDeps deps, LoadFn load)
      : MainWindow(std::move(deps)), load_(std::move(load)) {}

  int loadings = 0;

 protected:
  std::vector<std::string> LoadEvent(config::EventConfig& event) override {
    ++loadings;
    if (load_) load_(event);
    return {};
  }

 private:
  LoadFn load_;
};

// A window ready for the operator: created, port checked, shown, activated.
struct Harness {
  FakePort port;
  FixedClock clock;
  disk::DiskFileSystem disk;
  std::unique_ptr<TestWindow> window;
  // The system's default printer as the window sees it; none unless a test
  // provides one.
  std::function<std::unique_ptr<QPrinter>()> printer;

  explicit Harness(Edition edition = Edition::Current, LoadFn load = {}) {
    window = std::make_unique<TestWindow>(
        window::MainWindowDeps{.edition = edition,
                               .exeDir = QString(),
                               .port = port,
                               .clock = clock,
                               .showMessage = {},
                               .openDefaultPrinter = [this]() -> std::unique_ptr<QPrinter> {
                                 return printer ? printer() : nullptr;
                               },
                               .files = disk},
        std::move(load));
    created = window->FindDefaultPort();
  }

  bool created = false;

  // Shows the window and waits for its first activation.
  bool Show() {
    if (!created) return false;
    window->show();
    return QTest::qWaitForWindowActive(window.get());
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
  QColor Colour(const char* name) const {
    return Edit(name)->palette().color(QPalette::Base);  // the field's background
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

}  // namespace vintok::test

// The test program's main: the program's own application object, so that an
// error raised in a handler reaches the error box as in the program.
#define VINTOK_APP_TEST_MAIN(TestClass)                        \
  int main(int argc, char* argv[]) {                           \
    vintok::window::VintokApplication application(argc, argv); \
    TestClass test;                                            \
    return QTest::qExec(&test, argc, argv);                    \
  }
