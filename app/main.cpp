#include "app/program.h"
#include "edition/edition.h"
#include "window/application.h"

// The one place that turns the build switch into the program's edition.
#if defined(VINTOK_EARLIER_EDITION)
constexpr vintok::Edition kProgramEdition = vintok::Edition::Earlier;
#else
constexpr vintok::Edition kProgramEdition = vintok::Edition::Current;
#endif

int main(int argc, char* argv[]) {
  vintok::app::Program program(argc, argv);
  return vintok::window::RunProgram(argc, argv, kProgramEdition, program.disk, program.clock);
}
