#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/standard_output.h"
#include "vintok-results/results_tool.h"
#if VINTOK_WITH_PDF
#include "results_pdf/results_pdf.h"
#endif

int main(int argc, char* argv[]) {
  vintok::base::KeepOutputBytes();
  vintok::app::Program program(argc, argv);
#if VINTOK_WITH_PDF
  return vintok::results::RunResultsTool(program.args, std::cout, std::cerr, program.disk,
                                         program.clock, vintok::results_pdf::ResultsPdf);
#else
  return vintok::results::RunResultsTool(program.args, std::cout, std::cerr, program.disk,
                                         program.clock);
#endif
}
