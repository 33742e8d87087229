// Prints the places of an edition's window, one control a line as NAME X Y WIDTH HEIGHT
// (client-area pixels; "window" is the window's designed place and size), for the scripts that work
// or look at the window from outside: scripts/windows-smoke.sh and scripts/demo-check.sh.
//
// usage: edition_layout EDITION   (EDITION as the readout archive names it:
//                                  current or earlier)

#include <cstdio>
#include <cstring>

#include "edition/edition_rules.h"

namespace {

struct NamedPlace {
  const char* name;
  vintok::ControlRect vintok::WindowLayout::*place;
};

constexpr NamedPlace kPlaces[] = {
    {"window", &vintok::WindowLayout::window},
    {"slotGrid", &vintok::WindowLayout::slotGrid},
    {"registrationGrid", &vintok::WindowLayout::registrationGrid},
    {"registrationNumber", &vintok::WindowLayout::registrationNumber},
    {"overrideHour", &vintok::WindowLayout::overrideHour},
    {"overrideMinute", &vintok::WindowLayout::overrideMinute},
    {"reportArea", &vintok::WindowLayout::reportArea},
    {"fobNumber", &vintok::WindowLayout::fobNumber},
    {"readButton", &vintok::WindowLayout::readButton},
    {"printButton", &vintok::WindowLayout::printButton},
    {"exitButton", &vintok::WindowLayout::exitButton},
    {"startNumber", &vintok::WindowLayout::startNumber},
    {"overrideSpin", &vintok::WindowLayout::overrideSpin},
    {"overrideSwitch", &vintok::WindowLayout::overrideSwitch},
    {"registrationCaption", &vintok::WindowLayout::registrationCaption},
    {"logo", &vintok::WindowLayout::logo},
    {"logoCaption", &vintok::WindowLayout::logoCaption},
    {"overrideCaption", &vintok::WindowLayout::overrideCaption},
    {"overrideUnitsCaption", &vintok::WindowLayout::overrideUnitsCaption},
    {"startNumberCaption", &vintok::WindowLayout::startNumberCaption},
    {"fobNumberCaption", &vintok::WindowLayout::fobNumberCaption},
};

}  // namespace

int main(int argc, char** argv) {
  for (const vintok::Edition edition : vintok::kEditions) {
    const vintok::EditionRules& rules = vintok::RulesOf(edition);
    if (argc != 2 || std::strcmp(argv[1], rules.archiveName) != 0) continue;
    for (const NamedPlace& named : kPlaces) {
      const vintok::ControlRect& r = rules.layout.*named.place;
      std::printf("%s %d %d %d %d\n", named.name, r.x, r.y, r.width, r.height);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: edition_layout current|earlier\n");
  return 2;
}
