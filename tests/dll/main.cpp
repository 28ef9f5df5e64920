/*
 * Runs the DLL tests as a program. Reference blocks enter one shared list during static
 * initialization, and main() then stores the DLL directory given on the command line before any
 * test runs. A Loaded takes a library's name, loads its DLL from that directory and, where the
 * reference says the block reads the clock, sets up the simulated clock in it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "frame/special_values.h"
#include "host/library/clock.h"
#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

std::string g_dllDirectory;

LONG WINAPI reportCrash(EXCEPTION_POINTERS* e) {
  std::fprintf(stderr, "crash: exception 0x%08lX at %p\n", e->ExceptionRecord->ExceptionCode,
               e->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ExitProcess(3);
}

}  // namespace

// The list is built on first use, so static initializers in other source files can register
// whatever order they run in.
std::vector<Reference>& references() {
  static std::vector<Reference> all;
  return all;
}

bool registerReference(const Reference& reference) {
  references().push_back(reference);
  return true;
}

const std::vector<Reference>& libraries() { return references(); }

const Reference& library(const std::string& name) {
  for (const auto& row : libraries())
    if (name == row.name) return row;
  std::fprintf(stderr, "no library named %s among the build's\n", name.c_str());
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
    EXPECT_TRUE(host::library::clock::simulate(lib.module())) << name << " does not import GetLocalTime";
  }
}

std::string hex(const PinValue& v) {
  char text[32];
  // Byte 9 holds the sign and top exponent bits, so it prints first. Each call's terminating NUL
  // is overwritten by the next pair.
  for (int i = 9; i >= 0; --i) std::snprintf(text + 2 * (9 - i), 3, "%02x", v.bytes[i]);
  return text;
}

const std::vector<PinValue>& specialValues() {
  static const std::vector<PinValue> values = [] {
    std::vector<PinValue> v = frame::special::all();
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
  // InitGoogleTest() has removed the options it knows, leaving the program name and the directory.
  if (argc != 2) {
    std::fprintf(stderr, "usage: dll_tests [gtest options] DLL_DIRECTORY\n");
    return 2;
  }
  dlltest::g_dllDirectory = argv[1];
  return RUN_ALL_TESTS();
}
