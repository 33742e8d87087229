#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QToolButton;

namespace vintok::window {

// Colours of the entry fields. They carry meaning for the operator (lime: the
// last read was clean, red: it found errors, yellow: the start-time override
// is on), so they are exact values and not taken from the desktop theme.
inline const QColor kColourWindow{0xFF, 0xFF, 0xFF};
inline const QColor kColourSilver{0xC0, 0xC0, 0xC0};
inline const QColor kColourYellow{0xFF, 0xFF, 0x00};
inline const QColor kColourLime{0x00, 0xFF, 0x00};
inline const QColor kColourRed{0xFF, 0x00, 0x00};

// The window font "System". The layout was made for it: every caption and
// field is just wide enough for its text in that face. Its stand-ins keep
// within its widths: Arial's metrics (Liberation Sans on Linux, from the
// fonts-liberation package) at the given pixel height, and for the entry
// fields' large bold digits Arial Narrow's (Liberation Sans Narrow). The
// original face has a single size, so its digits are about 8 pixels wide at
// any height; Arial Narrow bold at 19 pixels keeps that, while Arial's would
// not fit "12" into the earlier edition's 25-pixel start number field.
QFont SystemFont(int pixelHeight, bool bold);
QFont EntryFont(int pixelHeight);

// The report font: "Courier New" bold. The report's columns line up only in
// a fixed-pitch face; Liberation Mono has Courier New's metrics and stands
// in where it is missing, any other fixed-pitch face after that.
QFont ReportFont(int pixelHeight);

// A single-line edit that selects its whole text when it gets the focus by
// keyboard or by the program, so that typing replaces the text; a mouse
// click places the cursor as usual. Like the edits the layout was made for it
// leaves one pixel, not Qt's two, between its border and the text.
class AutoSelectEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit AutoSelectEdit(QWidget* parent = nullptr);

  // Limits what the operator can type; the program may still set a longer
  // text (an opening hour of 100 shows as "100", not cut to "10").
  void SetTypingLimit(int characters);

  void SetBackgroundColour(const QColor& colour);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// A push button that Enter presses as well as Space when it has the focus, as
// the operator knows from every other window: Tab to "Read", then Enter. It
// is never the window's default button, so Enter elsewhere presses nothing.
class PushButton : public QPushButton {
  Q_OBJECT

 public:
  PushButton(const QString& caption, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Two stacked arrows. Holding an arrow repeats its click, first after 400 ms,
// then every 100 ms, as the operator expects from a spin button. Neither
// arrow takes the keyboard focus.
class SpinButton : public QWidget {
  Q_OBJECT

 public:
  explicit SpinButton(QWidget* parent = nullptr);

 signals:
  void UpClick();
  void DownClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

// The iButton picture beside the registration number: a white letter i on a
// blue disc, with transparent corners, `size` pixels square.
QPixmap DrawIButtonLogo(int size);

}  // namespace vintok::window
