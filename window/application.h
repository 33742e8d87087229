#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <functional>

#include "clock/clock.h"
#include "config/event_folder.h"
#include "disk/file_system.h"
#include "edition/edition.h"

namespace vintok::window {

struct MainWindowDeps;

// Title of the program's message and error boxes: the program file's name
// without extension, its first letter kept as it is and every letter after
// it in lower case ("vintok32" -> "vintok32", "VINTOK32.EXE" -> "Vintok32").
QString ProgramTitle();
QString ProgramTitleFromPath(const QString& programPath);

// The program's directory as the program keeps it (ExeDir): the directory
// of `applicationDirPath` (which Qt gives with forward slashes) with the
// platform's `separator` between its parts and at its end, so that every
// path formed from it, and every message naming one ("Unable to write to
// C:\KESTRIX\ibutton.kor"), reads as the operator's system writes paths.
QString ProgramDirectory(const QString& applicationDirPath, QChar separator = QDir::separator());

// The error box text: the message with a full stop appended when its last
// character's code lies above that of the full stop.
QString ErrorBoxText(const QString& message);

// The application object. Every event the program handles passes through
// notify(); an exception that a handler raises and does not handle ends that
// handler there, is shown in the error box, and the program goes on.
class VintokApplication : public QApplication {
 public:
  using ErrorPresenter = std::function<void(const QString& title, const QString& text)>;

  VintokApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the error box for a message (stop icon, program title).
  void ShowError(const QString& message);

  // Tests replace the modal box to see what the operator would see; an empty
  // presenter brings the modal box back.
  void SetErrorPresenter(ErrorPresenter presenter);

 private:
  ErrorPresenter presenter_;
};

// The error box for code that catches an error itself: through the running
// VintokApplication (and so its presenter) when there is one.
void ShowErrorBox(const QString& message);

// The modal information box with an OK button, titled ProgramTitle().
void ShowMessageBox(const QString& text);

// Start-up after the application object exists: creates the main window,
// whose port check may end the program before the window is shown, then runs
// the event loop until the window is closed or "Exit" is pressed. The window's
// title names the event folder in use when that is not the program's own.
// Returns the exit code, 0.
int RunMainWindow(const MainWindowDeps& deps, const config::EventFolder& folder = {});

// The whole program: application object, 1-Wire driver, main window, event
// loop, on the disk and the clock its main made. Returns the exit code.
int RunProgram(int argc, char* argv[], Edition edition, disk::FileSystem& disk,
               clock::Clock& clock);

}  // namespace vintok::window
