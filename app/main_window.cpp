#include "app/main_window.h"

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

#include "app/application.h"
#include "app/competitor_entry.h"
#include "app/controls.h"
#include "app/report_printer.h"
#include "app/screen_fit.h"
#include "base/fob_memory.h"
#include "config/config_loader.h"
#include "config/int_text.h"
#include "edition/edition_rules.h"
#include "readflow/read_handler.h"
#include "results/append_file.h"
#include "results/read_outputs.h"

namespace vintok::app {

QStringList BannerLines(Edition edition) {
  return {QString::fromLatin1(RulesOf(edition).bannerFirstLine),
          QStringLiteral("Finish reader of the KESTRIX"), QStringLiteral("ARDF timing system,"),
          QStringLiteral("after the first fob reader.")};
}

namespace {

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
  setObjectName(QStringLiteral("MirBaskMain"));
  setWindowTitle(QStringLiteral("KESTRIX"));
  setFont(SystemFont(13, false));
  const QRect placement = RectOf(RulesOf(deps_.edition).layout.window);
  move(placement.topLeft());
  resize(placement.size());
  KeepOnScreen(*this);
  CreateControls();
  SetTabOrder();
  // Until the first activation moves it, the focus is on the first control.
  SG1->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  const EditionRules& rules = RulesOf(deps_.edition);
  const WindowLayout& layout = rules.layout;

  // Created in tab order; SetTabOrder() states it once more.
  SG1 = CreateGrid(this, "SG1", 2, fob::kSlotCount);
  SG1->setGeometry(10, 8, 327, 377);
  SG1->setFont(SystemFont(11, true));
  SG1->horizontalHeader()->setDefaultSectionSize(GridSection(150));
  SG1->verticalHeader()->setMinimumSectionSize(1);
  SG1->verticalHeader()->setDefaultSectionSize(GridSection(20));
  SG1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  SG2 = CreateGrid(this, "SG2", fob::kRegistrationBytes, 1);
  SG2->setGeometry(392, 5, 173, 26);
  SG2->horizontalHeader()->setMinimumSectionSize(1);
  SG2->horizontalHeader()->setDefaultSectionSize(GridSection(20));
  SG2->verticalHeader()->setDefaultSectionSize(GridSection(24));
  SG2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Two hex digits fill a 20-pixel column; the style's cell padding would
  // elide them to dots.
  SG2->setTextElideMode(Qt::ElideNone);
  SG2->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));

  ROMNum = CreateEdit(this, "ROMNum", QRect(392, 37, 173, 24), QString());

  const QColor overrideColour = rules.shadesOverrideFields ? kColourSilver : kColourWindow;
  StartTimeH = CreateEdit(this, "StartTimeH", RectOf(layout.startTimeH), QStringLiteral("00"));
  StartTimeH->SetTypingLimit(2);
  StartTimeH->SetBackgroundColour(overrideColour);
  StartTimeM = CreateEdit(this, "StartTimeM", RectOf(layout.startTimeM), QStringLiteral("00"));
  StartTimeM->SetTypingLimit(2);
  StartTimeM->SetBackgroundColour(overrideColour);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(352, 80, 281, 313);
  Memo1->setFont(ReportFont(13));
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setTabChangesFocus(true);
  Memo1->setPlainText(BannerLines(deps_.edition).join(u'\n') + u'\n');

  fobNum = CreateEdit(this, "fobNum", RectOf(layout.fobNum), QStringLiteral("000"));
  fobNum->setFont(EntryFont(19));

  Button1 = CreateButton(this, "Button1", QRect(448, 408, 80, 41), QStringLiteral("Read"));
  Button2 = CreateButton(this, "Button2", QRect(544, 408, 80, 41), QStringLiteral("Print"));
  ExitButton = CreateButton(this, "ExitButton", RectOf(layout.exitButton), QStringLiteral("Exit"));

  StartNum = CreateEdit(this, "StartNum", RectOf(layout.startNum), QStringLiteral("0"));
  StartNum->setFont(EntryFont(19));

  if (rules.hasOverrideSpinButton) {
    SpinButton1 = new SpinButton(this);
    SpinButton1->setObjectName(QStringLiteral("SpinButton1"));
    SpinButton1->setGeometry(288, 416, 25, 49);
  }
  if (rules.overrideHasSwitch) {
    CheckBox1 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // The caption lies outside the 17 pixels: only the box shows.
    CheckBox1->setGeometry(200, 424, 17, 17);
  }

  CreateLabel(this, "Label2", QRect(352, 7, 32, 16), QStringLiteral("ROM"));
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(584, 8, 41, 41);
  image->setAlignment(Qt::AlignCenter);
  // Drawn larger and scaled down to the picture's place, for smooth edges.
  constexpr int kLogoDrawnSize = 75;
  image->setPixmap(DrawIButtonLogo(kLogoDrawnSize)
                       .scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  CreateLabel(this, "Label1", QRect(584, 47, 46, 16), QStringLiteral("iButton"));
  CreateLabel(this, "Label4", RectOf(layout.label4), QStringLiteral("Start Time Override"));
  CreateLabel(this, "Label5", RectOf(layout.label5), QString::fromLatin1(layout.label5Text));
  CreateLabel(this, "Label6", RectOf(layout.label6), QStringLiteral("Start No."));
  CreateLabel(this, "Label3", RectOf(layout.label3), QStringLiteral("Fob No."));

  const auto bind = [this](auto* source, auto signal, void (MainWindow::*handler)()) {
    connect(source, signal, this, [this, handler] { RunHandler(handler); });
  };
  bind(Button1, &QPushButton::clicked, &MainWindow::Button1Click);
  bind(Button2, &QPushButton::clicked, &MainWindow::Button2Click);
  bind(ExitButton, &QPushButton::clicked, &MainWindow::ExitButtonClick);
  if (rules.proposesFobNumber) bind(StartNum, &QLineEdit::textChanged, &MainWindow::StartNumChange);
  if (SpinButton1 != nullptr) {
    bind(SpinButton1, &SpinButton::UpClick, &MainWindow::SpinButton1UpClick);
    bind(SpinButton1, &SpinButton::DownClick, &MainWindow::SpinButton1DownClick);
  }
  if (CheckBox1 != nullptr) bind(CheckBox1, &QCheckBox::toggled, &MainWindow::CheckBox1Click);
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
  QList<QWidget*> order{SG1,    SG2,     ROMNum,  StartTimeH, StartTimeM, Memo1,
                        fobNum, Button1, Button2, ExitButton, StartNum};
  if (CheckBox1 != nullptr) order.append(CheckBox1);
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::ShowMessage(const QString& text) {
  if (deps_.showMessage) {
    deps_.showMessage(text);
  } else {
    ShowMessageBox(text);
  }
}

bool MainWindow::FormCreate() {
  reader_.reset();  // a new reader has not set up the port yet
  const std::optional<ibutton::PortAddress> port = deps_.port.DefaultPort();
  if (!port) {
    ShowMessage(QStringLiteral("Please set port first"));
    return false;
  }
  PortNum = port->number;
  PortType = port->type;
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
    RunHandler(&MainWindow::FormActivate);
  }
  return handled;
}

void MainWindow::FormActivate() {
  SG1->setColumnWidth(0, GridSection(100));
  SG1->setColumnWidth(1, GridSection(300));
  LoadConfiguration();
  SetStartNumText(QStringLiteral("0"));
  SetFobNumText(QStringLiteral("000"));
  FocusStartNum();
  // What the recovery of the files found is told once the window is ready.
  std::string notices;
  toldNotices_.insert(recoveryNotices_.begin(), recoveryNotices_.end());
  for (const std::string& notice : recoveryNotices_)
    notices += (notices.empty() ? "" : "\n") + notice;
  recoveryNotices_.clear();
  if (!notices.empty()) throw std::runtime_error(notices);
}

void MainWindow::LoadConfiguration() {
  const std::vector<std::string> summary = config::LoadEventConfig(
      config_, deps_.exeDir.toLocal8Bit().toStdString(), deps_.clock, deps_.edition, deps_.files);
  for (const std::string& line : summary) AppendReportLine(QString::fromLocal8Bit(line));
  // A block the previous run was stopped in the middle of writing goes
  // before the results software reads the files again.
  const results::OutputPaths paths = results::OutputPathsIn(config_.ExeDir, config_);
  for (const std::string& path : {paths.runLog, paths.kor, paths.archive})
    if (std::optional<std::string> notice = results::RecoverInterruptedAppend(deps_.files, path))
      recoveryNotices_.push_back(*notice);
}

void MainWindow::Button1Click() { TouchMemoryList(); }

void MainWindow::Button2Click() {
  std::unique_ptr<QPrinter> printer =
      deps_.openDefaultPrinter ? deps_.openDefaultPrinter() : OpenDefaultPrinter();
  if (!printer) throw std::runtime_error("There is no default printer currently selected");
  PrintReport(*printer, ReportLines(), PrintFont(Memo1->font(), Memo1->logicalDpiY()));
}

void MainWindow::ExitButtonClick() { QCoreApplication::exit(0); }

void MainWindow::StartNumChange() {
  fobNum->setText(QString::number(ProposedFobNumber(StartNum->text(), config_.FobOffset)));
  fobNum->SetBackgroundColour(kColourWindow);
}

void MainWindow::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    if (config::StrToIntDef(StartTimeH->text().toLocal8Bit().toStdString(), 0) == 0) {
      StartTimeH->setText(TwoDigitText(config_.OpenHour));
    }
    StartTimeH->SetBackgroundColour(kColourYellow);
    StartTimeM->SetBackgroundColour(kColourYellow);
  } else {
    StartTimeH->SetBackgroundColour(kColourSilver);
    StartTimeM->SetBackgroundColour(kColourSilver);
  }
}

void MainWindow::SpinButton1UpClick() { StartTimeEdit(true); }

void MainWindow::SpinButton1DownClick() { StartTimeEdit(false); }

void MainWindow::StartTimeEdit(bool later) {
  const OverrideTime next =
      StepOverrideTime(StartTimeH->text(), StartTimeM->text(), config_.OpenHour, later);
  StartTimeM->setText(next.minute);
  StartTimeH->setText(next.hour);
}

namespace {

std::string Local8Bit(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString FromLocal8Bit(const std::string& text) { return QString::fromLocal8Bit(text); }

// The window's controls as the read handler sees them.
class WindowReadView : public readflow::ReadView {
 public:
  explicit WindowReadView(MainWindow& window) : window_(window) {}

  std::string FobNumText() const override { return Local8Bit(window_.FobNumText()); }
  std::string StartNumText() const override { return Local8Bit(window_.StartNumText()); }
  results::OverrideInput Override() const override {
    const OverrideInputs inputs = window_.Override();
    return {Local8Bit(inputs.hourText), Local8Bit(inputs.minuteText), inputs.checked};
  }
  void SetReportText(const std::string& text) override {
    window_.SetReportText(FromLocal8Bit(text));
    window_.RepaintReport();
  }
  void AddReportLine(const std::string& line) override {
    window_.AppendReportLine(FromLocal8Bit(line));
  }
  void ShowRegistrationNumber(const readflow::RegistrationDisplay& rom) override {
    for (int column = 0; column < fob::kRegistrationBytes; ++column)
      window_.SetRomCell(column, FromLocal8Bit(rom.cells[column]));
    window_.SetRomNumber(FromLocal8Bit(rom.text));
  }
  void ShowSlotGrid(
      const std::array<std::array<std::string, 2>, results::kSlotCount>& cells) override {
    for (int row = 0; row < results::kSlotCount; ++row)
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

ibutton::PunchMemoryReader& MainWindow::Reader() {
  if (!reader_)
    reader_ = std::make_unique<ibutton::PunchMemoryReader>(
        deps_.port, deps_.pause ? deps_.pause : ibutton::RealPause(), deps_.edition,
        ibutton::PortAddress{PortNum, PortType});
  return *reader_;
}

void MainWindow::TouchMemoryList() {
  readflow::ReadHandler handler(Reader(), deps_.files, deps_.edition, deps_.clock, &toldNotices_);
  WindowReadView view(*this);
  handler.TouchMemoryList(view, config_);
}

void MainWindow::SetSlotCell(int column, int row, const QString& text) {
  SG1->item(row, column)->setText(text);
}

void MainWindow::SetRomCell(int column, const QString& text) {
  SG2->item(0, column)->setText(text);
}

void MainWindow::SetRomNumber(const QString& text) { ROMNum->setText(text); }

namespace {
QString WithLineFeeds(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

void MainWindow::SetReportText(const QString& text) { Memo1->setPlainText(WithLineFeeds(text)); }

void MainWindow::AppendReportLine(const QString& line) {
  // Exactly one more line: the text always ends in a line break afterwards,
  // as the report area's text does after each line the program adds.
  const QString text = Memo1->toPlainText();
  QString addition = WithLineFeeds(line) + u'\n';
  if (!text.isEmpty() && !text.endsWith(u'\n')) addition.prepend(u'\n');
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(addition);
}

QStringList MainWindow::ReportLines() const {
  const QString text = Memo1->toPlainText();
  if (text.isEmpty()) return {};
  QStringList lines = text.split(u'\n');
  if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

void MainWindow::RepaintReport() { Memo1->viewport()->repaint(); }

QString MainWindow::StartNumText() const { return StartNum->text(); }

void MainWindow::SetStartNumText(const QString& text) { StartNum->setText(text); }

QString MainWindow::FobNumText() const { return fobNum->text(); }

void MainWindow::SetFobNumText(const QString& text) { fobNum->setText(text); }

void MainWindow::SetFobNumColour(const QColor& colour) { fobNum->SetBackgroundColour(colour); }

void MainWindow::FocusStartNum() { StartNum->setFocus(Qt::OtherFocusReason); }

OverrideInputs MainWindow::Override() const {
  return {StartTimeH->text(), StartTimeM->text(), CheckBox1 != nullptr && CheckBox1->isChecked()};
}

}  // namespace vintok::app
