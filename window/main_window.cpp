#include "window/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCursor>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/fob_memory.h"
#include "config/config_loader.h"
#include "edition/edition_rules.h"
#include "readflow/competitor_entry.h"
#include "readflow/read_handler.h"
#include "readout/append_file.h"
#include "readout/read_outputs.h"
#include "text/int_text.h"
#include "window/application.h"
#include "window/controls.h"
#include "window/report_printer.h"
#include "window/screen_fit.h"

namespace vintok::window {

QStringList BannerLines(Edition edition) {
  return {QString::fromLatin1(RulesOf(edition).bannerFirstLine),
          QStringLiteral("Finish reader of the KESTRIX"), QStringLiteral("ARDF timing system,"),
          QStringLiteral("after the first fob reader.")};
}

namespace {

std::string Local8Bit(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString FromLocal8Bit(const std::string& text) { return QString::fromLocal8Bit(text); }
QString FromLocal8Bit(std::string_view text) { return FromLocal8Bit(std::string(text)); }

QRect RectOf(const ControlRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// A grid's column width or row height for a cell of `cellPixels`: the
// layout's sizes leave out the one-pixel grid line, which Qt counts in.
int GridSection(int cellPixels) { return cellPixels + 1; }

QTableWidget* CreateGrid(QWidget* parent, const char* name, int columns, int rows) {
  auto* grid = new QTableWidget(rows, columns, parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the grid for the next control instead of walking its cells.
  grid->setTabKeyNavigation(false);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      grid->setItem(row, column, new QTableWidgetItem());
    }
  }
  return grid;
}

AutoSelectEdit* CreateEdit(QWidget* parent, const char* name, const QRect& place,
                           const QString& text) {
  auto* edit = new AutoSelectEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(place);
  edit->setText(text);
  edit->SetBackgroundColour(kColourWindow);
  return edit;
}

QPushButton* CreateButton(QWidget* parent, const char* name, const QRect& place,
                          const QString& caption) {
  auto* button = new PushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  return button;
}

void CreateLabel(QWidget* parent, const char* name, const QRect& place, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
}

}  // namespace

MainWindow::MainWindow(MainWindowDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("KESTRIX"));
  setFont(SystemFont(13, false));
  const QRect placement = RectOf(RulesOf(deps_.edition).layout.window);
  move(placement.topLeft());
  resize(placement.size());
  KeepOnScreen(*this);
  CreateControls();
  SetTabOrder();
  // Until the first activation moves it, the focus is on the first control.
  slotGrid_->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  // Created in tab order; SetTabOrder() states it once more.
  CreateGrids();
  CreateEntriesAndButtons();
  CreateCaptions();
  BindHandlers();
}

void MainWindow::CreateGrids() {
  const WindowLayout& layout = RulesOf(deps_.edition).layout;
  slotGrid_ = CreateGrid(this, "slotGrid", 2, fob::kSlotCount);
  slotGrid_->setGeometry(RectOf(layout.slotGrid));
  slotGrid_->setFont(SystemFont(11, true));
  slotGrid_->horizontalHeader()->setDefaultSectionSize(GridSection(150));
  slotGrid_->verticalHeader()->setMinimumSectionSize(1);
  slotGrid_->verticalHeader()->setDefaultSectionSize(GridSection(20));
  slotGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  registrationGrid_ = CreateGrid(this, "registrationGrid", fob::kRegistrationBytes, 1);
  registrationGrid_->setGeometry(RectOf(layout.registrationGrid));
  registrationGrid_->horizontalHeader()->setMinimumSectionSize(1);
  registrationGrid_->horizontalHeader()->setDefaultSectionSize(GridSection(20));
  registrationGrid_->verticalHeader()->setDefaultSectionSize(GridSection(24));
  registrationGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Two hex digits fill a 20-pixel column; the style's cell padding would
  // elide them to dots.
  registrationGrid_->setTextElideMode(Qt::ElideNone);
  registrationGrid_->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));
}

void MainWindow::CreateEntriesAndButtons() {
  const EditionRules& rules = RulesOf(deps_.edition);
  const WindowLayout& layout = rules.layout;
  registrationNumber_ =
      CreateEdit(this, "registrationNumber", RectOf(layout.registrationNumber), QString());

  const QColor overrideColour = rules.shadesOverrideFields ? kColourSilver : kColourWindow;
  overrideHour_ =
      CreateEdit(this, "overrideHour", RectOf(layout.overrideHour), QStringLiteral("00"));
  overrideHour_->SetTypingLimit(2);
  overrideHour_->SetBackgroundColour(overrideColour);
  overrideMinute_ =
      CreateEdit(this, "overrideMinute", RectOf(layout.overrideMinute), QStringLiteral("00"));
  overrideMinute_->SetTypingLimit(2);
  overrideMinute_->SetBackgroundColour(overrideColour);

  reportArea_ = new QPlainTextEdit(this);
  reportArea_->setObjectName(QStringLiteral("reportArea"));
  reportArea_->setGeometry(RectOf(layout.reportArea));
  reportArea_->setFont(ReportFont(13));
  reportArea_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  reportArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reportArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reportArea_->setTabChangesFocus(true);
  reportArea_->setPlainText(BannerLines(deps_.edition).join(u'\n') + u'\n');

  fobNumber_ = CreateEdit(this, "fobNumber", RectOf(layout.fobNumber),
                          FromLocal8Bit(readflow::kNoFobNumber));
  fobNumber_->setFont(EntryFont(19));

  readButton_ = CreateButton(this, "readButton", RectOf(layout.readButton), QStringLiteral("Read"));
  printButton_ =
      CreateButton(this, "printButton", RectOf(layout.printButton), QStringLiteral("Print"));
  exitButton_ = CreateButton(this, "exitButton", RectOf(layout.exitButton), QStringLiteral("Exit"));

  startNumber_ = CreateEdit(this, "startNumber", RectOf(layout.startNumber),
                            FromLocal8Bit(readflow::kNoStartNumber));
  startNumber_->setFont(EntryFont(19));

  if (rules.hasOverrideSpinButton) {
    overrideSpin_ = new SpinButton(this);
    overrideSpin_->setObjectName(QStringLiteral("overrideSpin"));
    overrideSpin_->setGeometry(RectOf(layout.overrideSpin));
  }
  if (rules.overrideHasSwitch) {
    overrideSwitch_ = new QCheckBox(QStringLiteral("CheckBox1"), this);
    overrideSwitch_->setObjectName(QStringLiteral("overrideSwitch"));
    overrideSwitch_->setGeometry(RectOf(layout.overrideSwitch));
  }
}

void MainWindow::CreateCaptions() {
  const WindowLayout& layout = RulesOf(deps_.edition).layout;
  CreateLabel(this, "registrationCaption", RectOf(layout.registrationCaption),
              QStringLiteral("ROM"));
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("logo"));
  image->setGeometry(RectOf(layout.logo));
  image->setAlignment(Qt::AlignCenter);
  // Drawn larger and scaled down to the picture's place, for smooth edges.
  constexpr int kLogoDrawnSize = 75;
  image->setPixmap(DrawIButtonLogo(kLogoDrawnSize)
                       .scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  CreateLabel(this, "logoCaption", RectOf(layout.logoCaption), QStringLiteral("iButton"));
  CreateLabel(this, "overrideCaption", RectOf(layout.overrideCaption),
              QStringLiteral("Start Time Override"));
  CreateLabel(this, "overrideUnitsCaption", RectOf(layout.overrideUnitsCaption),
              QString::fromLatin1(layout.overrideUnitsText));
  CreateLabel(this, "startNumberCaption", RectOf(layout.startNumberCaption),
              QStringLiteral("Start No."));
  CreateLabel(this, "fobNumberCaption", RectOf(layout.fobNumberCaption), QStringLiteral("Fob No."));
}

void MainWindow::BindHandlers() {
  const auto bind = [this](auto* source, auto signal, void (MainWindow::*handler)()) {
    connect(source, signal, this, [this, handler] { RunHandler(handler); });
  };
  bind(readButton_, &QPushButton::clicked, &MainWindow::OnReadClicked);
  bind(printButton_, &QPushButton::clicked, &MainWindow::OnPrintClicked);
  bind(exitButton_, &QPushButton::clicked, &MainWindow::OnExitClicked);
  if (RulesOf(deps_.edition).proposesFobNumber)
    bind(startNumber_, &QLineEdit::textChanged, &MainWindow::OnStartNumberChanged);
  if (overrideSpin_ != nullptr) {
    bind(overrideSpin_, &SpinButton::UpClick, &MainWindow::OnOverrideLaterClicked);
    bind(overrideSpin_, &SpinButton::DownClick, &MainWindow::OnOverrideEarlierClicked);
  }
  if (overrideSwitch_ != nullptr)
    bind(overrideSwitch_, &QCheckBox::toggled, &MainWindow::OnOverrideSwitchToggled);
}

void MainWindow::RunHandler(void (MainWindow::*handler)()) {
  // An error a handler raises ends that handler and is shown in the error
  // box; the program goes on. It is caught here, before it reaches the Qt
  // frames that delivered the event: they are built without exception
  // support and would leak what they hold.
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromLocal8Bit(error.what()));
  }
}

void MainWindow::SetTabOrder() {
  QList<QWidget*> order{slotGrid_,       registrationGrid_, registrationNumber_, overrideHour_,
                        overrideMinute_, reportArea_,       fobNumber_,          readButton_,
                        printButton_,    exitButton_,       startNumber_};
  if (overrideSwitch_ != nullptr) order.append(overrideSwitch_);
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::ShowMessage(const QString& text) {
  if (deps_.showMessage) {
    deps_.showMessage(text);
  } else {
    ShowMessageBox(text);
  }
}

bool MainWindow::FindDefaultPort() {
  // A new reader has not set up the port yet.
  handler_.reset();
  reader_.reset();
  const std::optional<ibutton::PortAddress> port = deps_.port.DefaultPort();
  if (!port) {
    ShowMessage(QStringLiteral("Please set port first"));
    return false;
  }
  port_ = *port;
  deps_.port.Version();
  return true;
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The configuration is loaded once per run, when the window is first
  // activated; message boxes, error boxes and other applications taking the
  // focus for a while do not load it again.
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    // The frame's size is known now that the window is on the screen.
    KeepOnScreen(*this);
    RunHandler(&MainWindow::OnFirstActivation);
  }
  return handled;
}

void MainWindow::OnFirstActivation() {
  slotGrid_->setColumnWidth(0, GridSection(100));
  slotGrid_->setColumnWidth(1, GridSection(300));
  const readflow::StartUpOutcome start =
      Handler().StartUp(config_, Local8Bit(deps_.exeDir),
                        [this](config::EventConfig& event) { return LoadEvent(event); });
  for (const std::string& line : start.summary) AppendReportLine(FromLocal8Bit(line));
  // After a failed load the entries stay as they are.
  if (start.loadFailure.empty()) {
    SetStartNumText(FromLocal8Bit(readflow::kNoStartNumber));
    SetFobNumText(FromLocal8Bit(readflow::kNoFobNumber));
    FocusStartNum();
  }
  // What went wrong is told once the window is ready.
  if (const std::string message = start.Message(); !message.empty())
    throw std::runtime_error(message);
}

std::vector<std::string> MainWindow::LoadEvent(config::EventConfig& event) {
  if (deps_.loadEvent) return deps_.loadEvent(event);
  return config::LoadEventConfig(event, Local8Bit(deps_.exeDir), deps_.clock, deps_.edition,
                                 deps_.files);
}

void MainWindow::OnReadClicked() { Read(); }

void MainWindow::OnPrintClicked() {
  std::unique_ptr<QPrinter> printer =
      deps_.openDefaultPrinter ? deps_.openDefaultPrinter() : OpenDefaultPrinter();
  if (!printer) throw std::runtime_error("There is no default printer currently selected");
  PrintReport(*printer, ReportLines(), PrintFont(reportArea_->font(), reportArea_->logicalDpiY()));
}

void MainWindow::OnExitClicked() { QCoreApplication::exit(0); }

void MainWindow::OnStartNumberChanged() {
  fobNumber_->setText(QString::number(
      readflow::ProposedFobNumber(Local8Bit(startNumber_->text()), config_.FobOffset)));
  fobNumber_->SetBackgroundColour(kColourWindow);
}

void MainWindow::OnOverrideSwitchToggled() {
  if (overrideSwitch_->isChecked()) {
    if (const std::optional<std::string> hour =
            readflow::HourWhenSwitchedOn(Local8Bit(overrideHour_->text()), config_.OpenHour))
      overrideHour_->setText(FromLocal8Bit(*hour));
    overrideHour_->SetBackgroundColour(kColourYellow);
    overrideMinute_->SetBackgroundColour(kColourYellow);
  } else {
    overrideHour_->SetBackgroundColour(kColourSilver);
    overrideMinute_->SetBackgroundColour(kColourSilver);
  }
}

void MainWindow::OnOverrideLaterClicked() { StepOverride(true); }

void MainWindow::OnOverrideEarlierClicked() { StepOverride(false); }

void MainWindow::StepOverride(bool later) {
  const readflow::OverrideTime next =
      readflow::StepOverrideTime(Local8Bit(overrideHour_->text()),
                                 Local8Bit(overrideMinute_->text()), config_.OpenHour, later);
  overrideMinute_->setText(FromLocal8Bit(next.minute));
  overrideHour_->setText(FromLocal8Bit(next.hour));
}

namespace {

// The window's controls as the read handler sees them.
class WindowReadView : public readflow::ReadView {
 public:
  explicit WindowReadView(MainWindow& window) : window_(window) {}

  std::string FobNumText() const override { return Local8Bit(window_.FobNumText()); }
  std::string StartNumText() const override { return Local8Bit(window_.StartNumText()); }
  readout::OverrideInput Override() const override { return window_.Override(); }
  void SetReportText(const std::string& text) override {
    window_.SetReportText(FromLocal8Bit(text));
    window_.RepaintReport();
  }
  void AddReportLine(const std::string& line) override {
    window_.AppendReportLine(FromLocal8Bit(line));
  }
  void ShowRegistrationNumber(const readflow::RegistrationDisplay& rom) override {
    for (int column = 0; column < fob::kRegistrationBytes; ++column)
      window_.SetRegistrationCell(column, FromLocal8Bit(rom.cells[column]));
    window_.SetRegistrationNumber(FromLocal8Bit(rom.text));
  }
  void ShowSlotGrid(
      const std::array<std::array<std::string, 2>, readout::kSlotCount>& cells) override {
    for (int row = 0; row < readout::kSlotCount; ++row)
      for (int column = 0; column < 2; ++column)
        window_.SetSlotCell(column, row, FromLocal8Bit(cells[row][column]));
  }
  void SetStartNumText(const std::string& text) override {
    window_.SetStartNumText(FromLocal8Bit(text));
  }
  void SetFobNumText(const std::string& text) override {
    window_.SetFobNumText(FromLocal8Bit(text));
  }
  void SetFobNumColour(readflow::FobFieldColour colour) override {
    window_.SetFobNumColour(colour == readflow::FobFieldColour::Lime ? kColourLime : kColourRed);
  }
  void FocusStartNum() override { window_.FocusStartNum(); }

 private:
  MainWindow& window_;
};

}  // namespace

readflow::ReadHandler& MainWindow::Handler() {
  if (!handler_) {
    reader_ =
        std::make_unique<ibutton::PunchMemoryReader>(deps_.port, deps_.clock, deps_.edition, port_);
    handler_ =
        std::make_unique<readflow::ReadHandler>(*reader_, deps_.files, deps_.edition, deps_.clock);
  }
  return *handler_;
}

void MainWindow::Read() {
  WindowReadView view(*this);
  const readflow::ReadOutcome outcome = Handler().Read(view, config_);
  // The error box tells what stopped the read and what the read found.
  if (const std::string message = outcome.Message(); !message.empty())
    throw std::runtime_error(message);
}

void MainWindow::SetSlotCell(int column, int row, const QString& text) {
  slotGrid_->item(row, column)->setText(text);
}

void MainWindow::SetRegistrationCell(int column, const QString& text) {
  registrationGrid_->item(0, column)->setText(text);
}

void MainWindow::SetRegistrationNumber(const QString& text) { registrationNumber_->setText(text); }

namespace {
QString WithLineFeeds(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

void MainWindow::SetReportText(const QString& text) {
  reportArea_->setPlainText(WithLineFeeds(text));
}

void MainWindow::AppendReportLine(const QString& line) {
  // Exactly one more line: the text always ends in a line break afterwards,
  // as the report area's text does after each line the program adds.
  const QString text = reportArea_->toPlainText();
  QString addition = WithLineFeeds(line) + u'\n';
  if (!text.isEmpty() && !text.endsWith(u'\n')) addition.prepend(u'\n');
  QTextCursor cursor(reportArea_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(addition);
}

QStringList MainWindow::ReportLines() const {
  const QString text = reportArea_->toPlainText();
  if (text.isEmpty()) return {};
  QStringList lines = text.split(u'\n');
  if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

void MainWindow::RepaintReport() { reportArea_->viewport()->repaint(); }

QString MainWindow::StartNumText() const { return startNumber_->text(); }

void MainWindow::SetStartNumText(const QString& text) { startNumber_->setText(text); }

QString MainWindow::FobNumText() const { return fobNumber_->text(); }

void MainWindow::SetFobNumText(const QString& text) { fobNumber_->setText(text); }

void MainWindow::SetFobNumColour(const QColor& colour) { fobNumber_->SetBackgroundColour(colour); }

void MainWindow::FocusStartNum() { startNumber_->setFocus(Qt::OtherFocusReason); }

readout::OverrideInput MainWindow::Override() const {
  return {Local8Bit(overrideHour_->text()), Local8Bit(overrideMinute_->text()),
          overrideSwitch_ != nullptr && overrideSwitch_->isChecked()};
}

}  // namespace vintok::window
