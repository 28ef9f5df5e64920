// The words of a finding: which exceptions are faults the moment they
// happen, how codes and accesses read, and which of blockhost's memory an
// access touched.
#include "host/child/fault_text.h"

#include <gtest/gtest.h>

namespace {

using namespace host::child;

// Faults of memory and of the processor are findings at first chance;
// what a program raises on purpose and may catch itself is not (an int3
// too: the child's own breakpoints are the parent's to tell apart).
TEST(FaultText, FaultsAtFirstChanceAreThoseOfMemoryAndTheProcessor) {
  for (std::uint32_t code : {0xC0000005u, 0x80000001u, 0xC00000FDu, 0xC000001Du, 0xC0000094u, 0xC000008Du,
                             0xC000008Eu, 0xC0000090u, 0xC0000093u, 0xC00002B4u, 0xC00002B5u, 0xC0000409u})
    EXPECT_TRUE(isFaultAtFirstChance(code)) << hex32(code);
  for (std::uint32_t code : {0xE06D7363u, 0x40010006u, 0x406D1388u, 0x80000003u, 0x80000004u, 0xC0000008u,
                             0x20000001u, 0xC000008Cu + 0x100u})
    EXPECT_FALSE(isFaultAtFirstChance(code)) << hex32(code);
}

TEST(FaultText, CodesAndAccessesReadAsTheirMeaning) {
  EXPECT_EQ(describeException(0xC0000005u), "0xC0000005 (access violation)");
  EXPECT_EQ(describeException(0xC000008Eu), "0xC000008E (floating-point divide by zero)");
  EXPECT_EQ(describeException(0xC0000008u), "0xC0000008 (invalid handle)");
  EXPECT_EQ(describeException(0xE0001234u), "0xE0001234");
  EXPECT_EQ(accessText(0, 0x10), " reading address 0x00000010");
  EXPECT_EQ(accessText(1, 0), " writing address 0x00000000");
  EXPECT_EQ(accessText(8, 0x7FFE0000), " executing address 0x7FFE0000");
  EXPECT_EQ(accessText(3, 0), "");
  EXPECT_EQ(exitCodeText(0), "0");
  EXPECT_EQ(exitCodeText(3), "3");
  EXPECT_EQ(exitCodeText(0xC0000409u), "0xC0000409 (stack buffer overrun)");
}

// An input array of 2 pins at 0x1000 with its fence page after it, an
// output array of 1 pin and 3 guard slots, user slots, a name buffer.
TEST(FaultText, AnAccessNamesTheSlotAndWhetherItWasInsideOrPast) {
  const std::vector<Region> regions = {
      {RegionRole::Input, 0x1000, 0x1014, 0x3000, 2},
      {RegionRole::Output, 0x5000, 0x500A, 0x7000, 1},
      {RegionRole::User, 0x8000, 0x8000 + 10 * 2048, 0xE000, 2048},
      {RegionRole::Name, 0xF000, 0xF100, 0x11000, 0},
  };
  struct Case {
    std::uint32_t address;
    bool write;
    const char* touched;
  } cases[] = {
      {0x1000, false, "input slot 0"},
      {0x100A, true, "the input array, which a library may only read"},
      {0x1014, false, "input slot 2, past the last input (2 inputs)"},
      {0x2FFF, true, "input slot 819, past the last input (2 inputs)"},
      {0x3000, false, ""},
      {0x5000, true, "output slot 0"},
      {0x500A, true, "past the output array's 10 bytes"},
      {0x8000 + 10 * 2047, true, "user slot 2047"},
      {0x8000 + 10 * 2048, true, "user slot 2048, past the last user slot"},
      {0xF0FF, true, "the 256-byte name buffer (byte 255)"},
      {0xF190, true, "past the end of the 256-byte name buffer (byte 400)"},
      {0x0FFF, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(touchedText(regions, c.address, c.write), c.touched) << hex32(c.address);
}

}  // namespace
