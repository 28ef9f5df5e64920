// The conformance checks that hold for any block library of this
// interface, whatever its block does. Each check runs on its own, so that
// the caller can run it in a child process and take a crash as a finding.
#pragma once

#include <string>
#include <vector>

#include "frame/pin.h"
#include "host/pe_image.h"

namespace host {

struct CheckOutcome {
  bool ok;
  std::string detail;  // the reason of a failure, or what an ok check found
};

struct ConformanceCheck {
  const char* name;
  const char* summary;
  CheckOutcome (*run)(const std::string& library);
};

const std::vector<ConformanceCheck>& conformanceChecks();

// The user slots a library writes in a run of ordinary readings and in a
// run of the special values, sorted.
bool touchedUserSlots(const std::string& path, std::vector<std::size_t>& touched, std::string& error);

// Slots as "0-7, 21-28, 80", or "none".
std::string slotRanges(const std::vector<std::size_t>& slots);

// What a check puts in slot `slot` of an array it watches, and how many
// such slots it puts past the inputs and the outputs.
frame::PinValue guardValue(std::size_t slot);
inline constexpr std::size_t kGuardSlots = 64;

// What the file is, when it is not a 32-bit Windows DLL (with the seven
// exports, where `needExports`): "" when it is one. The tables read from
// the file are left in `image` where one is given.
std::string describeUnfitLibrary(const std::string& path, bool needExports, PeImage* image = nullptr);

}  // namespace host
