// Pin values that are not ordinary numbers, and the extremes: what a block
// must survive on any pin without trapping, for the checks of a library and
// the tests alike.
#pragma once

#include <vector>

#include "frame/pin.h"

namespace frame::special {

inline const PinValue kQuietNaN = makePinValue(false, 0x7FFF, 0xC000000000000000u);
inline const PinValue kIndefinite = makePinValue(true, 0x7FFF, 0xC000000000000000u);  // the FPU's own NaN
inline const PinValue kNegativeNaN = makePinValue(true, 0x7FFF, 0xC000000000001234u);
inline const PinValue kSignallingNaN = makePinValue(false, 0x7FFF, 0xA000000000000001u);
inline const PinValue kPseudoNaN = makePinValue(false, 0x7FFF, 0x4000000000000001u);
inline const PinValue kPseudoInfinity = makePinValue(false, 0x7FFF, 0);
inline const PinValue kUnnormal = makePinValue(false, 0x4007, 0x2000000000000000u);
inline const PinValue kNegativeUnnormal = makePinValue(true, 0x4000, 0x1000000000000000u);
inline const PinValue kPseudoDenormal = makePinValue(false, 0, 0x8000000000000001u);
inline const PinValue kSmallestDenormal = makePinValue(false, 0, 1);
inline const PinValue kPlusInfinity = makePinValue(false, 0x7FFF, 0x8000000000000000u);
inline const PinValue kMinusInfinity = makePinValue(true, 0x7FFF, 0x8000000000000000u);
inline const PinValue kLargest = makePinValue(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFu);
inline const PinValue kLowest = makePinValue(true, 0x7FFE, 0xFFFFFFFFFFFFFFFFu);
inline const PinValue kNegativeZero = makePinValue(true, 0, 0);

inline const std::vector<PinValue>& all() {
  static const std::vector<PinValue> values = {
      kQuietNaN,       kIndefinite,    kNegativeNaN,      kSignallingNaN,  kPseudoNaN,
      kPseudoInfinity, kUnnormal,      kNegativeUnnormal, kPseudoDenormal, kSmallestDenormal,
      kPlusInfinity,   kMinusInfinity, kLargest,          kLowest,         kNegativeZero};
  return values;
}

}  // namespace frame::special
