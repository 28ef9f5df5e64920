#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "host/special_values.h"
#include "libraries.h"

namespace dlltest {
namespace {

std::string g_dllDirectory;

std::optional<std::string> numbered(const char* prefix, std::uint32_t number) {
  return std::string(prefix) + std::to_string(number);
}

const std::vector<LibraryRow> kRows = {
    {"DeviationHold", 9, 9, 81, true, true, false,
     [](std::uint32_t c) {
       return c == 8 ? std::optional<std::string>(
                           "\xB1"
                           "Abweich")
                     : numbered("IN", c + 1);
     },
     [](std::uint32_t c) { return c == 8 ? std::optional<std::string>("Meldung") : numbered("OUT", c + 1); },
     "0-7, 21-28, 80"},
    {"LimitHold16", 16, 17, 16, false, true, false, [](std::uint32_t c) { return numbered("IN", c + 1); },
     [](std::uint32_t c) { return c == 16 ? std::optional<std::string>("Meldung") : numbered("OUT", c + 1); },
     "0-15"},
    {"LimitHold20", 20, 21, 20, false, true, false, [](std::uint32_t c) { return numbered("IN", c + 1); },
     [](std::uint32_t c) { return c == 20 ? std::optional<std::string>("Meldung") : numbered("OUT", c + 1); },
     "0-19"},
    {"LimitHold32", 32, 33, 32, false, true, false, [](std::uint32_t c) { return numbered("IN", c + 1); },
     [](std::uint32_t c) { return c == 32 ? std::optional<std::string>("Meldung") : numbered("OUT", c + 1); },
     "0-31"},
    {"Digitizer20", 1, 20, 1, false, false, true,
     [](std::uint32_t c) { return c == 0 ? std::optional<std::string>("E") : std::nullopt; },
     [](std::uint32_t c) { return numbered("D", c); }, "0"},
    {"Digitizer32", 1, 32, 1, false, false, true,
     [](std::uint32_t c) { return c == 0 ? std::optional<std::string>("E") : std::nullopt; },
     [](std::uint32_t c) { return numbered("D", c); }, "0"},
};

LONG WINAPI reportCrash(EXCEPTION_POINTERS* e) {
  std::fprintf(stderr, "crash: exception 0x%08lX at %p\n", e->ExceptionRecord->ExceptionCode,
               e->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ExitProcess(3);
}

}  // namespace

const std::vector<LibraryRow>& libraries() { return kRows; }

const LibraryRow& library(const std::string& name) {
  for (const auto& row : kRows)
    if (name == row.name) return row;
  std::abort();
}

const std::string& dllDirectory() { return g_dllDirectory; }
std::string dllPath(const std::string& name) { return g_dllDirectory + "/" + name + ".dll"; }

Loaded::Loaded(const std::string& name) {
  std::string error;
  if (!lib.load(dllPath(name), error)) {
    ADD_FAILURE() << error;
    return;
  }
  if (library(name).readsClock) {
    EXPECT_TRUE(clock.install(lib.module())) << name << " does not import GetLocalTime";
  }
}

Pins::Pins(std::size_t n, std::size_t spare) : slots(n + spare), size(n) {
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = sentinel(i);
}

bool Pins::spareUntouched() const {
  for (std::size_t i = size; i < slots.size(); ++i)
    if (slots[i] != sentinel(i)) return false;
  return true;
}

PinValue sentinel(std::size_t slot) { return frame::makePinValue(true, 0x3FFE, 0xC3C3C3C3C3C30000u | slot); }

std::string hex(const PinValue& v) {
  char text[32];
  for (int i = 9; i >= 0; --i) std::snprintf(text + 2 * (9 - i), 3, "%02x", v.bytes[i]);
  return text;
}

const std::vector<PinValue>& specialValues() {
  static const std::vector<PinValue> values = [] {
    std::vector<PinValue> v = host::special::all();
    v.push_back(pv(320));   // the limit hold's limit
    v.push_back(pv(0.5L));  // a digitizer's halfway case
    return v;
  }();
  return values;
}

}  // namespace dlltest

void frame::PrintTo(const PinValue& v, std::ostream* os) { *os << dlltest::hex(v); }

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(dlltest::reportCrash);
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dll_tests [gtest options] DLL_DIRECTORY\n");
    return 2;
  }
  dlltest::g_dllDirectory = argv[1];
  return RUN_ALL_TESTS();
}
