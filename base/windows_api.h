#pragma once

// windows.h as every Windows part of the program includes it: without the
// parts nobody here uses, and without its min and max macros, which would
// break std::min and std::max in any file that includes both.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
