#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vintok::readflow {

// What the window program answers on standard output, before any window
// exists, and then ends: its usage for "--help" or "-h", its name and version
// for "--version". Nullopt for any other command line, which starts the
// window. `program` is the name it was called by, `arguments` follow it.
std::optional<std::string> ProgramHelpAnswer(std::string_view program,
                                             const std::vector<std::string>& arguments);

}  // namespace vintok::readflow
