#pragma once

// Test helper: a port decorator that writes every call into a log and can
// replace results, so tests see the reader's conversation with the fob and can
// inject failing answers.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ibutton/onewire_port.h"

namespace vintok::testing {
using ibutton::OneWirePort;
using ibutton::PortAddress;

class RecordingPort : public OneWirePort {
 public:
  explicit RecordingPort(OneWirePort& inner) : inner_(inner) {}

  // One line per call: "start 1 0", "setup 3", "rom 3", "reset 3",
  // "touch 3 CC", "end 3". A test clock can log its pauses into the same list.
  std::vector<std::string> log;

  // Replace the inner port's result; the argument is that result.
  std::function<int32_t(int32_t)> onStart;
  std::function<int16_t(int16_t)> onSetup;
  std::function<int16_t(int16_t sent, int16_t result)> onTouch;

  std::optional<PortAddress> DefaultPort() override {
    log.push_back("default");
    return inner_.DefaultPort();
  }
  std::string Version() override {
    log.push_back("version");
    return inner_.Version();
  }
  int32_t OpenSession(PortAddress port) override {
    log.push_back("start " + std::to_string(port.number) + " " + std::to_string(port.type));
    const int32_t result = inner_.OpenSession(port);
    return onStart ? onStart(result) : result;
  }
  int16_t PreparePort(int32_t session) override {
    log.push_back("setup " + std::to_string(session));
    const int16_t result = inner_.PreparePort(session);
    return onSetup ? onSetup(result) : result;
  }
  int16_t ReadRom(int32_t session) override {
    log.push_back("rom " + std::to_string(session));
    return inner_.ReadRom(session);
  }
  int16_t Reset(int32_t session) override {
    log.push_back("reset " + std::to_string(session));
    return inner_.Reset(session);
  }
  int16_t TouchByte(int32_t session, uint8_t byte) override {
    char sent[8];
    std::snprintf(sent, sizeof sent, "%02X", static_cast<unsigned>(byte));
    log.push_back("touch " + std::to_string(session) + " " + sent);
    const int16_t result = inner_.TouchByte(session, byte);
    return onTouch ? onTouch(byte, result) : result;
  }
  int16_t EndSession(int32_t session) override {
    log.push_back("end " + std::to_string(session));
    return inner_.EndSession(session);
  }

  // Calls whose log line starts with `prefix`.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  OneWirePort& inner_;
};

}  // namespace vintok::testing
