// The vendor's 1-Wire driver library on Windows, bound at run time so that a
// machine without the driver gets a readable message instead of the system
// loader refusing to start the program.

#include "ibutton/vendor_dll_port.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "base/windows_api.h"

namespace vintok::ibutton {
namespace {

// Size of the per-process state buffer every session works in (TMStateBuffer).
constexpr int kStateBufferSize = 15360;
// Size of the text buffer handed to Get_Version.
constexpr int kVersionBufferSize = 204;
// TMRom's registration number: 8 16-bit words, zero-filled before the call.
constexpr int kRomWords = 8;

// The driver's functions as the library exports them. Integers are those of
// the driver: 16-bit signed results, port numbers and port types, 32-bit
// signed session handles (long is 32 bits on both Windows widths). On 32-bit
// x86 the library uses the stdcall convention; WINAPI says so there and is
// the one x64 convention on 64-bit.
using ReadDefaultPortFn = short(WINAPI*)(short* portNum, short* portType);
using GetVersionFn = short(WINAPI*)(char* buffer);
using ExtendedStartSessionFn = long(WINAPI*)(short portNum, short portType, void* reserved);
using SetupFn = short(WINAPI*)(long handle);
using RomFn = short(WINAPI*)(long handle, void* stateBuffer, short* rom);
using TouchResetFn = short(WINAPI*)(long handle);
using TouchByteFn = short(WINAPI*)(long handle, short byte);
using EndSessionFn = short(WINAPI*)(long handle);

static_assert(sizeof(short) == 2 && sizeof(long) == 4,
              "the driver's integers are 16 and 32 bits wide");
static_assert(std::is_same_v<short, int16_t>, "the driver interface passes int16_t as short");

constexpr const char* kInstallDriver = " The 1-Wire driver must be installed to read fobs.";

struct FreeLibraryDeleter {
  // When the port goes; a library that fails to unload harms nothing.
  void operator()(HMODULE library) const { FreeLibrary(library); }
};
using LibraryHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeLibraryDeleter>;

LibraryHandle LoadDriverLibrary() {
  // A library file that exists but cannot be mapped (the other width, a
  // damaged copy) would otherwise make the system show a box of its own
  // before ours; the failure is reported by the caller instead.
  DWORD previousMode = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != 0;
  HMODULE library = LoadLibraryA(kVendorLibraryName);
  if (quiet) SetThreadErrorMode(previousMode, nullptr);
  if (library == nullptr)
    throw std::runtime_error(std::string(kVendorLibraryName) + " could not be loaded." +
                             kInstallDriver);
  return LibraryHandle(library);
}

// On 32-bit x86 a stdcall function pointer is a type of its own, so a
// declaration that lost its WINAPI is caught here when it is compiled: called
// with the caller cleaning the stack, the driver's functions would corrupt it.
// On 64-bit Windows there is one convention and nothing to check.
#if defined(__i386__) || defined(_M_IX86)
template <typename Fn>
struct IsStdcallPointer : std::false_type {};
template <typename R, typename... Args>
struct IsStdcallPointer<R(__stdcall*)(Args...)> : std::true_type {};
#endif

template <typename Fn>
Fn Bind(HMODULE library, const char* name) {
#if defined(__i386__) || defined(_M_IX86)
  static_assert(IsStdcallPointer<Fn>::value, "the driver's functions are stdcall (WINAPI)");
#endif
  const FARPROC address = GetProcAddress(library, name);
  if (address == nullptr)
    throw std::runtime_error(std::string(kVendorLibraryName) + " has no function " + name + "." +
                             kInstallDriver);
  // GetProcAddress hands out every export under one generic type; going
  // through void(*)() states that the real type is known from the driver.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

class VendorDllPort final : public OneWirePort {
 public:
  explicit VendorDllPort(LibraryHandle library)
      : library_(std::move(library)),
        readDefaultPort_(Bind<ReadDefaultPortFn>(library_.get(), "TMReadDefaultPort")),
        getVersion_(Bind<GetVersionFn>(library_.get(), "Get_Version")),
        extendedStartSession_(
            Bind<ExtendedStartSessionFn>(library_.get(), "TMExtendedStartSession")),
        setup_(Bind<SetupFn>(library_.get(), "TMSetup")),
        rom_(Bind<RomFn>(library_.get(), "TMRom")),
        touchReset_(Bind<TouchResetFn>(library_.get(), "TMTouchReset")),
        touchByte_(Bind<TouchByteFn>(library_.get(), "TMTouchByte")),
        endSession_(Bind<EndSessionFn>(library_.get(), "TMEndSession")) {}

  // TMReadDefaultPort: 1 or more when the driver has a default port.
  std::optional<PortAddress> DefaultPort() override {
    PortAddress port;
    if (readDefaultPort_(&port.number, &port.type) < 1) return std::nullopt;
    return port;
  }
  std::string Version() override {
    std::array<char, kVersionBufferSize> text{};
    getVersion_(text.data());
    text.back() = '\0';
    return text.data();
  }
  int32_t OpenSession(PortAddress port) override {
    return static_cast<int32_t>(extendedStartSession_(port.number, port.type, nullptr));
  }
  int16_t PreparePort(int32_t session) override { return setup_(session); }
  int16_t ReadRom(int32_t session) override {
    std::array<int16_t, kRomWords> rom{};
    return rom_(session, stateBuffer_.data(), rom.data());
  }
  int16_t Reset(int32_t session) override { return touchReset_(session); }
  int16_t TouchByte(int32_t session, uint8_t byte) override { return touchByte_(session, byte); }
  int16_t EndSession(int32_t session) override { return endSession_(session); }

 private:
  // Declared first: the functions below point into the library, which must
  // stay loaded as long as they can be called (and is freed when binding
  // one of them fails).
  LibraryHandle library_;
  ReadDefaultPortFn readDefaultPort_;
  GetVersionFn getVersion_;
  ExtendedStartSessionFn extendedStartSession_;
  SetupFn setup_;
  RomFn rom_;
  TouchResetFn touchReset_;
  TouchByteFn touchByte_;
  EndSessionFn endSession_;
  // The state the library keeps between its calls, for as long as it is
  // loaded: every session works in the same buffer.
  std::array<unsigned char, kStateBufferSize> stateBuffer_{};
};

}  // namespace

std::unique_ptr<OneWirePort> LoadVendorDllPort() {
  return std::make_unique<VendorDllPort>(LoadDriverLibrary());
}

}  // namespace vintok::ibutton
