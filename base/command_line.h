#pragma once

// The command line of the tools beside the reader (vintok-replay,
// vintok-results): options that take one value ("--ini FILE"), switches
// ("--complete") and operands, in any order; "--help" or "-h" asks for the
// usage alone.

#include <optional>
#include <string>
#include <vector>

namespace vintok {

// One option: with `value` it takes the next argument, with `on` it is a switch.
struct CommandOption {
  const char* name;
  std::string* value = nullptr;
  bool* on = nullptr;
};

// Reads `args` into the options' targets and every other argument not
// starting with "--" into `operands`; stops at "--help" or "-h" with `help`
// set. The reason the arguments do not fit, or nothing: "--ini needs a
// value", "--ini given twice", "unknown option --x".
inline std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args,
                                                   const std::vector<CommandOption>& options,
                                                   std::vector<std::string>& operands, bool& help) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    }
    const CommandOption* option = nullptr;
    for (const CommandOption& candidate : options)
      if (arg == candidate.name) option = &candidate;
    if (option == nullptr) {
      if (arg.starts_with("--")) return "unknown option " + arg;
      operands.push_back(arg);
    } else if (option->on != nullptr) {
      *option->on = true;
    } else {
      if (i + 1 >= args.size() || args[i + 1].empty()) return arg + " needs a value";
      if (!option->value->empty()) return arg + " given twice";
      *option->value = args[++i];
    }
  }
  return std::nullopt;
}

}  // namespace vintok
