#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "config/event_config.h"
#include "disk/file_system.h"
#include "edition/edition.h"
#include "ibutton/onewire_port.h"
#include "ibutton/punch_reader.h"
#include "readflow/read_handler.h"
#include "readout/evaluation.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTableWidget;

namespace vintok::window {

class AutoSelectEdit;
class SpinButton;

// What the main window works with. Everything outside the window that a test
// may want to replace comes in through here.
struct MainWindowDeps {
  Edition edition = Edition::Current;  // a default for the tests; main.cpp chooses
  // The program's directory, ending in a path separator.
  QString exeDir;
  ibutton::OneWirePort& port;
  // The PC's time for the summary and the archive, and the pauses the fob
  // needs between bytes.
  clock::Clock& clock;
  // The modal information box with an OK button ("Please set port first").
  // Empty: the platform's message box titled with ProgramTitle().
  std::function<void(const QString& text)> showMessage;
  // The system's default printer; nullptr when there is none.
  // Empty: OpenDefaultPrinter().
  std::function<std::unique_ptr<QPrinter>()> openDefaultPrinter;
  // Loads the event into the configuration at the first activation and
  // returns the summary lines. Empty: vintok.ini in the program's directory.
  std::function<std::vector<std::string>(config::EventConfig& event)> loadEvent;
  // Where the event file is read and the run log and the export file are
  // written.
  disk::FileSystem& files;
};

// The reader's one window. All state of the program lives here
// for the life of the process.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowDeps deps, QWidget* parent = nullptr);
  ~MainWindow() override;

  Edition edition() const { return deps_.edition; }

  // Creation: asks the port for its default port. False when there is none:
  // "Please set port first" has been shown and the program ends with code 0.
  bool FindDefaultPort();

  // --- Handlers, bound to the controls' events.
  void OnFirstActivation();
  void OnReadClicked();
  void OnPrintClicked();
  void OnExitClicked();
  void OnStartNumberChanged();
  void OnOverrideSwitchToggled();
  void OnOverrideLaterClicked();
  void OnOverrideEarlierClicked();
  void StepOverride(bool later);

  // The read, run by "Read".
  void Read();

  // The slot grid (column 0..1, row 0..31) and the registration grid
  // (column 0..7 of row 0).
  void SetSlotCell(int column, int row, const QString& text);
  void SetRegistrationCell(int column, const QString& text);
  void SetRegistrationNumber(const QString& text);

  // The report area. Lines are the text's lines; a line break at the very end
  // does not start another line.
  void SetReportText(const QString& text);  // CR LF or LF line breaks
  void AppendReportLine(const QString& line);
  QStringList ReportLines() const;
  void RepaintReport();  // paints at once; the read blocks the window

  // Entry fields.
  QString StartNumText() const;
  void SetStartNumText(const QString& text);  // runs the change reaction where there is one
  QString FobNumText() const;
  void SetFobNumText(const QString& text);
  void SetFobNumColour(const QColor& colour);
  void FocusStartNum();
  // The override as the operator left it; the read applies it.
  readout::OverrideInput Override() const;

 protected:
  bool event(QEvent* event) override;

 private:
  // Loads the event into `event` and returns the summary lines, as the
  // dependencies say.
  std::vector<std::string> LoadEvent(config::EventConfig& event);
  // The controls, each at its place in the edition's layout.
  void CreateControls();
  void CreateGrids();
  void CreateEntriesAndButtons();
  void CreateCaptions();
  void BindHandlers();
  void RunHandler(void (MainWindow::*handler)());
  void SetTabOrder();
  void ShowMessage(const QString& text);
  readflow::ReadHandler& Handler();

  MainWindowDeps deps_;

  // Fields of the window; all start zeroed.
  ibutton::PortAddress port_{};
  // Reads the fob on the default port; it keeps whether the port setup has
  // succeeded once (SetupDone). Made with the handler when it is first needed.
  std::unique_ptr<ibutton::PunchMemoryReader> reader_;
  // The start-up and the reads; it keeps what has been told for the run.
  std::unique_ptr<readflow::ReadHandler> handler_;
  config::EventConfig config_;
  bool activated_ = false;

  QTableWidget* slotGrid_ = nullptr;
  QTableWidget* registrationGrid_ = nullptr;
  AutoSelectEdit* registrationNumber_ = nullptr;
  AutoSelectEdit* overrideHour_ = nullptr;
  AutoSelectEdit* overrideMinute_ = nullptr;
  QPlainTextEdit* reportArea_ = nullptr;
  AutoSelectEdit* fobNumber_ = nullptr;
  QPushButton* readButton_ = nullptr;
  QPushButton* printButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  AutoSelectEdit* startNumber_ = nullptr;
  SpinButton* overrideSpin_ = nullptr;   // EditionRules::hasOverrideSpinButton only
  QCheckBox* overrideSwitch_ = nullptr;  // EditionRules::overrideHasSwitch only
};

// The four lines the report area shows at start-up.
QStringList BannerLines(Edition edition);

}  // namespace vintok::window
