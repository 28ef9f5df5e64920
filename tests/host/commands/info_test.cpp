// blockhost info: pins, exports and imports, and what a file is when it is no block library.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

TEST(Info, ShowsPinsExportsAndImports) {
  const Result r = blockhost({"info", dll("DeviationHold")});
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(r.out.find("9 inputs, 9 outputs"), std::string::npos);
  // The literal is split after \xB1 because a hex escape takes in each hex digit that follows it,
  // and the A and b of Abweich are hex digits. C2 B1 is the plus-minus sign in UTF-8.
  EXPECT_NE(r.out.find("8        \xC2\xB1"
                       "Abweich         Meldung"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0        IN1              OUT1"), std::string::npos);
  EXPECT_NE(r.out.find("NumInputs    @5"), std::string::npos);
  EXPECT_NE(r.out.find("KERNEL32.dll"), std::string::npos);

  const Result j = blockhost({"info", dll("Digitizer20"), "--json"});
  ASSERT_EQ(j.code, 0u) << j.err;
  const auto json = nlohmann::json::parse(j.out);
  EXPECT_EQ(json["inputs"], 1);
  EXPECT_EQ(json["outputs"], 20);
  ASSERT_EQ(json["pins"].size(), 20u);
  EXPECT_EQ(json["pins"][0], nlohmann::json::parse(R"({"channel": 0, "input": "E", "output": "D0"})"));
  // With 1 input and 20 outputs, channel 19 has an output and no input. The whole object is
  // compared, so an input key with an empty or null value would fail here.
  EXPECT_EQ(json["pins"][19], nlohmann::json::parse(R"({"channel": 19, "output": "D19"})"));
  EXPECT_EQ(json["exports"][6], nlohmann::json::parse(R"({"name": "SimStart", "ordinal": 7})"));
  EXPECT_EQ(json["imports"], nlohmann::json::parse(R"(["KERNEL32.dll", "msvcrt.dll"])"));
}

TEST(Info, NamesWhatAFileIsWhenItIsNoBlockLibrary) {
  spit(work("notes.txt"), "not a library\n");
  struct Case {
    std::string path, message;
  } cases[] = {
      {work("notes.txt"), "not a Windows executable"},
      {work("missing.dll"), "cannot be opened"},
      {blockhostPath(), "a 32-bit Windows program, not a DLL"},
      {faulty("missing_export"), "lacks the export(s) SimStop"},
  };
  for (const auto& c : cases) {
    const Result r = blockhost({"info", c.path});
    // Status 2 with the reason on standard error holds alike for a text file, a path that does not
    // open, a program and a DLL that lacks an export.
    EXPECT_EQ(r.code, 2u) << c.path;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace bhtest
