// A stand-in operator for the window program, loaded into it as a Qt generic
// plugin (QT_QPA_GENERIC_PLUGINS=vintokoperator, the plugin's folder on
// QT_PLUGIN_PATH), so that an installed program can be worked on the
// offscreen platform, where nothing outside the process can type or click.
// It does what an operator does and says what it sees on standard output:
//   - every message or error box: "box: TEXT", then OK;
//   - the main window: "title: TITLE"; then, with VINTOK_OPERATOR_START and
//     VINTOK_OPERATOR_FOB set, it types those numbers into the fields under
//     "Start No." and "Fob No.", presses "Read", and "Exit" afterwards.
// It finds the controls by the texts the operator reads, not by the code's
// names.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

QWidget* ReaderWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || qobject_cast<QMessageBox*>(window)) continue;
    for (QPushButton* button : window->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Read")) return window;
  }
  return nullptr;
}

QPushButton* Button(QWidget* window, const QString& text) {
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// The entry field right under the label with `text`.
QLineEdit* FieldUnder(QWidget* window, const QString& text) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text() != text) continue;
    QLineEdit* nearest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
      const QRect place = field->geometry();
      if (place.top() < label->geometry().bottom()) continue;
      const int distance = std::abs(place.left() - label->x()) + place.top() - label->y();
      if (distance < best) best = distance, nearest = field;
    }
    return nearest;
  }
  return nullptr;
}

// Selects the field's text and types `text` over it, key by key.
void TypeInto(QLineEdit* field, const QString& text) {
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(field, &press);
    QCoreApplication::sendEvent(field, &release);
  }
}

class Operator : public QObject {
 public:
  Operator() {
    connect(&timer_, &QTimer::timeout, this, &Operator::Look);
    timer_.start(100);
  }

 private:
  void Look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box || !box->isVisible()) continue;
      Say(QStringLiteral("box: ") + box->text());
      box->button(QMessageBox::Ok)->click();
      // A window manager gives the focus back to the window under the box;
      // the offscreen platform has none.
      if (QWidget* reader = ReaderWindow()) reader->activateWindow();
      return;
    }
    QWidget* window = ReaderWindow();
    // The first activation sets the entries up; typing waits for it.
    if (busy_ || !window || !window->isActiveWindow()) return;
    busy_ = true;
    if (step_ == 0) {
      Say(QStringLiteral("title: ") + window->windowTitle());
      const QString start = qEnvironmentVariable("VINTOK_OPERATOR_START");
      const QString fob = qEnvironmentVariable("VINTOK_OPERATOR_FOB");
      if (!start.isEmpty()) {
        TypeInto(FieldUnder(window, QStringLiteral("Start No.")), start);
        TypeInto(FieldUnder(window, QStringLiteral("Fob No.")), fob);
        Say(QStringLiteral("read: start %1, fob %2")
                .arg(FieldUnder(window, QStringLiteral("Start No."))->text(),
                     FieldUnder(window, QStringLiteral("Fob No."))->text()));
        // An error box opens inside this click; the timer answers it
        // meanwhile. Qt fires no timer again while its last timeout is still
        // running, so the click comes after this one returns.
        QTimer::singleShot(0, Button(window, QStringLiteral("Read")), &QPushButton::click);
      }
    } else if (step_ == 1) {
      Say(QStringLiteral("exit"));
      Button(window, QStringLiteral("Exit"))->click();
    }
    ++step_;
    busy_ = false;
  }

  QTimer timer_;
  int step_ = 0;
  bool busy_ = false;
};

}  // namespace

class OperatorPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "operator.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    return key == QStringLiteral("vintokoperator") ? new Operator : nullptr;
  }
};

#include "operator_plugin.moc"
