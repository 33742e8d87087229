#pragma once

// Everything in which the two editions differ, as named fields, and the two
// editions' values side by side. Code asks RulesOf(edition) for a field
// instead of comparing editions, so a change of one rule is made here.

#include <cstddef>

#include "edition/edition.h"

namespace vintok {

// A control's place in the window's client area, in pixels.
struct ControlRect {
  int x, y, width, height;
};

// Every place of an edition's window; "window" is the window's own designed
// place and size on the screen. A control the edition lacks has no place
// (all zero).
struct WindowLayout {
  ControlRect window, slotGrid, registrationGrid, registrationNumber, overrideHour, overrideMinute,
      reportArea, fobNumber, readButton, printButton, exitButton, startNumber, overrideSpin,
      overrideSwitch, registrationCaption, logo, logoCaption, overrideCaption, overrideUnitsCaption,
      startNumberCaption, fobNumberCaption;
  const char* overrideUnitsText;  // the caption over the override's hour and minute
};

// The places both editions' windows share.
inline constexpr ControlRect kSlotGridPlace{10, 8, 327, 377};
inline constexpr ControlRect kRegistrationGridPlace{392, 5, 173, 26};
inline constexpr ControlRect kRegistrationNumberPlace{392, 37, 173, 24};
inline constexpr ControlRect kReportAreaPlace{352, 80, 281, 313};
inline constexpr ControlRect kReadButtonPlace{448, 408, 80, 41};
inline constexpr ControlRect kPrintButtonPlace{544, 408, 80, 41};
inline constexpr ControlRect kRegistrationCaptionPlace{352, 7, 32, 16};
inline constexpr ControlRect kLogoPlace{584, 8, 41, 41};
inline constexpr ControlRect kLogoCaptionPlace{584, 47, 46, 16};

struct EditionRules {
  // --- The event file (vintok.ini) ---
  // Section holding the Start and Finish keys; its name also opens the error
  // text of a start or finish outside the slots.
  const char* controlSection;
  // Fox numbers as [Controls] FoxN (kept in 16 bits) instead of
  // [FoxNumber] BoxN, which counts only with a [SiNumber] BoxN beside it.
  bool foxNumbersInControlSection;
  // [Event] Start1Fob gives the fob number proposed for start number 1.
  bool readsFirstFobNumber;
  // Last line of the loading summary.
  const char* summarySourceLine;

  // --- Reading the fob ---
  // Slots the two passes disagree on are read a third time and may settle;
  // otherwise any disagreement fails the read.
  bool reconcilesDisagreeingSlots;
  // Settling gap after the last memory read, in milliseconds.
  int settlePauseMs;

  // --- The evaluation and the report ---
  // The start-time override applies only while its check box is ticked;
  // otherwise it applies whenever it is not 00:00.
  bool overrideHasSwitch;
  const char* startErrorLine;
  const char* finishErrorLine;
  // Width of the split table's label column; a longer label loses its end.
  std::size_t labelColumnWidth;

  // --- The export file ---
  // A "#begin" line with the finish time and the foxes found opens the block.
  bool exportsBeginLine;
  const char* beginCode;
  const char* startCode;
  const char* finishCode;
  int foxCodeOffset;  // added to the fox number to give its code

  // --- The end of a read, and the window ---
  // After a read with errors the entries stay (fob number field red) so the
  // same fob can be read again; otherwise they are always cleared.
  bool keepsEntriesAfterErrors;
  // The fob number field turns lime after a clean read, red after errors.
  bool coloursFobNumberField;
  // The spin button steps the override time.
  bool hasOverrideSpinButton;
  // The override's hour and minute fields are silver, not the window's colour.
  bool shadesOverrideFields;
  // A start number typed in proposes its fob number (start + FobOffset).
  bool proposesFobNumber;
  const char* bannerFirstLine;
  WindowLayout layout;

  // --- The readout archive ---
  // The edition column's value in <FileBase>.reads.csv, so that a replay
  // evaluates each read as the edition that made it.
  const char* archiveName;

  // --- The installed program ---
  // Its event folder in the user's home when started from the desktop menu;
  // the editions keep their files apart, as each does in its own folder.
  const char* menuFolderName;
};

inline constexpr EditionRules kCurrentEditionRules{
    .controlSection = "Control",
    .foxNumbersInControlSection = false,
    .readsFirstFobNumber = true,
    .summarySourceLine = "(from .INI file)",

    .reconcilesDisagreeingSlots = true,
    .settlePauseMs = 10,

    .overrideHasSwitch = true,
    .startErrorLine = "**Start Punch ERROR**",
    .finishErrorLine = "**Finish Punch ERROR**",
    .labelColumnWidth = 9,

    .exportsBeginLine = false,
    .beginCode = "",
    .startCode = "127",
    .finishCode = "128",
    .foxCodeOffset = 0,

    .keepsEntriesAfterErrors = true,
    .coloursFobNumberField = true,
    .hasOverrideSpinButton = true,
    .shadesOverrideFields = true,
    .proposesFobNumber = true,
    .bannerFirstLine = "Ibutton reader v1.01  12/2012",
    .layout = {.window = {755, 280, 654, 515},
               .slotGrid = kSlotGridPlace,
               .registrationGrid = kRegistrationGridPlace,
               .registrationNumber = kRegistrationNumberPlace,
               .overrideHour = {220, 424, 25, 24},
               .overrideMinute = {251, 424, 25, 24},
               .reportArea = kReportAreaPlace,
               .fobNumber = {384, 424, 49, 24},
               .readButton = kReadButtonPlace,
               .printButton = kPrintButtonPlace,
               .exitButton = {8, 417, 70, 40},
               .startNumber = {328, 424, 41, 24},
               .overrideSpin = {288, 416, 25, 49},
               // The check box's caption lies outside its 17 pixels: only the
               // box shows.
               .overrideSwitch = {200, 424, 17, 17},
               .registrationCaption = kRegistrationCaptionPlace,
               .logo = kLogoPlace,
               .logoCaption = kLogoCaptionPlace,
               .overrideCaption = {88, 408, 126, 16},
               .overrideUnitsCaption = {224, 448, 52, 16},
               .startNumberCaption = {320, 408, 56, 16},
               .fobNumberCaption = {384, 408, 50, 16},
               .overrideUnitsText = "HH  MM"},

    .archiveName = "current",

    .menuFolderName = "vintok",
};

inline constexpr EditionRules kEarlierEditionRules{
    .controlSection = "Controls",
    .foxNumbersInControlSection = true,
    .readsFirstFobNumber = false,
    .summarySourceLine = "(read from .INI file)",

    .reconcilesDisagreeingSlots = false,
    .settlePauseMs = 20,

    .overrideHasSwitch = false,
    .startErrorLine = "**Start Punch Error**",
    .finishErrorLine = "**No Finish Punch**",
    .labelColumnWidth = 8,

    .exportsBeginLine = true,
    .beginCode = "254",
    .startCode = "253",
    .finishCode = "248",
    .foxCodeOffset = 64,

    .keepsEntriesAfterErrors = false,
    .coloursFobNumberField = false,
    .hasOverrideSpinButton = false,
    .shadesOverrideFields = false,
    .proposesFobNumber = false,
    .bannerFirstLine = "Ibutton reader v0.51  10/2011",
    .layout = {.window = {610, 158, 654, 491},
               .slotGrid = kSlotGridPlace,
               .registrationGrid = kRegistrationGridPlace,
               .registrationNumber = kRegistrationNumberPlace,
               .overrideHour = {228, 424, 25, 24},
               .overrideMinute = {259, 424, 25, 24},
               .reportArea = kReportAreaPlace,
               .fobNumber = {376, 424, 49, 24},
               .readButton = kReadButtonPlace,
               .printButton = kPrintButtonPlace,
               .exitButton = {8, 401, 70, 40},
               .startNumber = {320, 424, 25, 24},
               .overrideSpin = {},    // no spin button
               .overrideSwitch = {},  // no check box
               .registrationCaption = kRegistrationCaptionPlace,
               .logo = kLogoPlace,
               .logoCaption = kLogoCaptionPlace,
               .overrideCaption = {96, 424, 126, 16},
               .overrideUnitsCaption = {232, 408, 56, 16},
               .startNumberCaption = {312, 408, 56, 16},
               .fobNumberCaption = {376, 408, 50, 16},
               .overrideUnitsText = "HH   MM"},

    .archiveName = "earlier",

    .menuFolderName = "vintok-earlier",
};

// The rules of an edition.
constexpr const EditionRules& RulesOf(Edition edition) {
  return edition == Edition::Earlier ? kEarlierEditionRules : kCurrentEditionRules;
}

}  // namespace vintok
