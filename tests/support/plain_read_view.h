#pragma once

// The window's entry fields, report area and grids as plain data, for tests
// that run whole reads without Qt.

#include <array>
#include <optional>
#include <string>

#include "fixed_clock.h"
#include "readflow/read_handler.h"

namespace vintok::testing {

struct PlainView : readflow::ReadView {
  std::string startNum = "12";
  std::string fobNum = "12";
  readout::OverrideInput override;
  std::string report;  // the report area's text, CR LF line breaks
  std::string romText;
  std::array<std::array<std::string, 2>, readout::kSlotCount> grid{};
  std::optional<readflow::FobFieldColour> colour;
  int focusCount = 0;

  std::string FobNumText() const override { return fobNum; }
  std::string StartNumText() const override { return startNum; }
  readout::OverrideInput Override() const override { return override; }
  void SetReportText(const std::string& text) override { report = text; }
  void AddReportLine(const std::string& line) override { report += line + "\r\n"; }
  void ShowRegistrationNumber(const readflow::RegistrationDisplay& rom) override {
    romText = rom.text;
  }
  void ShowSlotGrid(
      const std::array<std::array<std::string, 2>, readout::kSlotCount>& cells) override {
    grid = cells;
  }
  void SetStartNumText(const std::string& text) override { startNum = text; }
  void SetFobNumText(const std::string& text) override { fobNum = text; }
  void SetFobNumColour(readflow::FobFieldColour c) override { colour = c; }
  void FocusStartNum() override { ++focusCount; }
};

}  // namespace vintok::testing
