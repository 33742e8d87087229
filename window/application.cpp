#include "window/application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/event_folder.h"
#include "ibutton/default_port.h"
#include "readflow/program_help.h"
#include "window/main_window.h"

namespace vintok::window {

QString ProgramTitleFromPath(const QString& programPath) {
  const QString name = QFileInfo(programPath).completeBaseName();
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString ProgramDirectory(const QString& applicationDirPath, QChar separator) {
  QString directory = applicationDirPath;
  if (!directory.endsWith(u'/')) directory += u'/';
  return directory.replace(u'/', separator);
}

QString ProgramTitle() { return ProgramTitleFromPath(QCoreApplication::applicationFilePath()); }

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

namespace {
void ShowModalErrorBox(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
  box.exec();
}
}  // namespace

VintokApplication::VintokApplication(int& argc, char** argv)
    : QApplication(argc, argv), presenter_(ShowModalErrorBox) {}

bool VintokApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowError(QString::fromLocal8Bit(error.what()));
  }
  return true;
}

void VintokApplication::ShowError(const QString& message) {
  presenter_(ProgramTitle(), ErrorBoxText(message));
}

void VintokApplication::SetErrorPresenter(ErrorPresenter presenter) {
  presenter_ = presenter ? std::move(presenter) : ErrorPresenter(ShowModalErrorBox);
}

void ShowErrorBox(const QString& message) {
  if (auto* application = dynamic_cast<VintokApplication*>(QCoreApplication::instance())) {
    application->ShowError(message);
  } else {
    ShowModalErrorBox(ProgramTitle(), ErrorBoxText(message));
  }
}

void ShowMessageBox(const QString& text) {
  QMessageBox box(QMessageBox::Information, ProgramTitle(), text, QMessageBox::Ok);
  box.exec();
}

int RunMainWindow(const MainWindowDeps& deps, const config::EventFolder& folder) {
  MainWindow window(deps);
  if (!window.FindDefaultPort()) return 0;
  window.setWindowTitle(QString::fromLocal8Bit(
      config::TitleWithFolder(window.windowTitle().toLocal8Bit().toStdString(), folder)));
  window.show();
  QApplication::exec();
  return 0;
}

int RunProgram(int argc, char* argv[], Edition edition, disk::FileSystem& disk,
               clock::Clock& clock) {
  // Answered before the application object exists, so they need no display.
  if (argc > 0) {
    const std::string program = std::filesystem::path(argv[0]).stem().string();
    if (const std::optional<std::string> answer =
            readflow::ProgramHelpAnswer(program, std::vector<std::string>(argv + 1, argv + argc))) {
      std::fputs(answer->c_str(), stdout);
      return 0;
    }
  }
  VintokApplication application(argc, argv);
  std::unique_ptr<ibutton::OneWirePort> port;
  try {
    port = ibutton::CreateDefaultPort(disk, clock);
  } catch (const std::exception& error) {
    // The Windows binding cannot load the vendor driver library.
    application.ShowError(QString::fromLocal8Bit(error.what()));
    return 0;
  }
  const std::string programDir =
      ProgramDirectory(QCoreApplication::applicationDirPath()).toLocal8Bit().toStdString();
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments())
    arguments.push_back(argument.toLocal8Bit().toStdString());
  const config::EventFolder folder =
      config::ChooseEventFolder(config::ThisStartPlace(disk, programDir, arguments), edition);
  // A folder that cannot be made or filled shows in the errors of its files.
  (void)config::PrepareEventFolder(disk, folder, config::SampleEventFile(programDir));
  return RunMainWindow(MainWindowDeps{.edition = edition,
                                      .exeDir = QString::fromLocal8Bit(folder.path),
                                      .port = *port,
                                      .clock = clock,
                                      .showMessage = {},
                                      .openDefaultPrinter = {},
                                      .loadEvent = {},
                                      .files = disk},
                       folder);
}

}  // namespace vintok::window
