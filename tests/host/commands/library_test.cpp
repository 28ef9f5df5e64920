// What every command that loads a library holds to: the file named is the file loaded, unsound files
// are refused before loading, and text is UTF-8 in every output.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "host/library/dependencies.h"
#include "host/replay/csv_reader.h"
#include "host/text/files.h"
#include "tests/host/commands/harness.h"

namespace bhtest {
namespace {

// The library named is the one loaded, whatever folder blockhost runs in
// and whatever sits beside blockhost.exe.
TEST(Library, TheFileNamedIsTheFileLoaded) {
  const std::string home = folder("home"), here = folder("here");
  copy(blockhostPath(), home + "\\blockhost.exe");
  copy(dll("DeviationHold"), home + "\\DeviationHold.dll");
  copy(dll("LimitHold16"), here + "\\DeviationHold.dll");
  copy(dll("LimitHold16"), here + "\\noext");
  copy(dll("Digitizer20"), here + "\\noext.dll");
  for (const char* name : {"DeviationHold.dll", ".\\DeviationHold.dll", "noext"}) {
    const Result r = runIn(here, home + "\\blockhost.exe", {"info", name});
    EXPECT_EQ(r.code, 0u) << name << r.err;
    EXPECT_NE(r.out.find(": 16 inputs, 17 outputs"), std::string::npos) << name << r.out;
    EXPECT_NE(r.out.find("15       IN16             OUT16"), std::string::npos) << name << r.out;
  }
  const Result v = runIn(here, home + "\\blockhost.exe", {"validate", "DeviationHold.dll"});
  EXPECT_EQ(v.code, 0u) << v.out;
  EXPECT_NE(v.out.find("DeviationHold.dll user-slots: touches user slots 0-15\n"), std::string::npos)
      << v.out;

  // A name Windows keeps for its own DLL cannot be loaded as the file.
  for (const char* system : {"msvcrt.dll", "version.dll"}) {
    copy(dll("LimitHold16"), here + "\\" + system);
    for (const char* command : {"info", "bench", "validate"}) {
      const Result r = runIn(here, home + "\\blockhost.exe", {command, system});
      EXPECT_EQ(command == std::string("validate") ? 1u : 2u, r.code) << system << " " << command;
      EXPECT_NE((r.err + r.out)
                    .find(std::string(system) +
                          ": cannot be loaded under its own name: Windows hands back its own " + system),
                std::string::npos)
          << r.err << r.out;
    }
  }
}

// The file offset of an RVA in a PE file's bytes.
std::size_t fileOffset(const std::string& pe, std::uint32_t rva) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, pe.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) { return u32(at) & 0xFFFF; };
  const std::size_t nt = u32(0x3C), sections = nt + 24 + u16(nt + 20);
  for (std::uint32_t i = 0; i < u16(nt + 6); ++i) {
    const std::size_t s = sections + 40 * i;
    if (rva >= u32(s + 12) && rva < u32(s + 12) + u32(s + 16)) return u32(s + 20) + rva - u32(s + 12);
  }
  return std::string::npos;
}

TEST(Library, UnsoundFilesAreRefusedBeforeLoadingAndLoaderErrorsExplained) {
  const std::string dir = folder("unsound"), good = slurp(faulty("none"));
  std::uint32_t importRva;
  std::memcpy(&importRva,
              good.data() + *reinterpret_cast<const std::uint32_t*>(good.data() + 0x3C) + 24 + 104, 4);
  const std::size_t descriptor = fileOffset(good, importRva);
  ASSERT_NE(descriptor, std::string::npos);
  std::string lookup = good, truncated = good.substr(0, 1024), dependency = good;
  const std::uint32_t outside = 0x7FFFFFF0;
  std::memcpy(&lookup[descriptor], &outside, 4);
  const std::size_t name = dependency.find("msvcrt.dll");
  ASSERT_NE(name, std::string::npos);
  dependency[name + 1] = 'z';
  spit(dir + "\\lookup.dll", lookup);
  spit(dir + "\\truncated.dll", truncated);
  spit(dir + "\\dependency.dll", dependency);
  spit(dir + "\\s.csv", "IN1\n1\n");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"lookup.dll", "lookup.dll: a PE file whose import lookup table lies outside the image"},
      {"truncated.dll", "truncated.dll: a PE file whose sections extend past the end of the file"},
      {"dependency.dll",
       "dependency.dll: cannot be loaded: it needs mzvcrt.dll, which is neither beside it nor in the system "
       "folders"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "\\" + c.file;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", path}, {"run", path, dir + "\\s.csv"}, {"bench", path}, {"validate", path}}) {
      const Result r = blockhost(args);
      const bool loads = std::string(c.file) == "dependency.dll";
      if (args[0] == "validate" && loads) {
        // validate reads the file and takes it; its checks then fail on loading.
        EXPECT_EQ(r.code, 1u);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        continue;
      }
      EXPECT_EQ(r.code, 2u) << c.file << " " << args[0];
      EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
  }
}

// The dependency named missing is the one that is: not one that lies
// beside the library (whatever folder blockhost runs in), nor one of the
// system's.
TEST(Library, TheMissingDependencyIsTheOneNamed) {
  const std::string dir = folder("dependencies"), elsewhere = folder("elsewhere");
  std::string pe = slurp(faulty("none"));
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"KERNEL32.dll", "besides32.dl"}, {"msvcrt.dll", "mzvcrt.dll"}}) {
    const std::size_t at = pe.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    pe.replace(at, from.size(), to);
  }
  spit(dir + "\\two.dll", pe);
  spit(dir + "\\besides32.dl", "present");
  EXPECT_EQ(host::library::missingDependency(dir + "\\two.dll"), "mzvcrt.dll");
  const Result r = runIn(elsewhere, blockhostPath(), {"info", dir + "\\two.dll"});
  EXPECT_EQ(r.code, 2u) << r.err;
  EXPECT_NE(r.err.find("it needs mzvcrt.dll, which is neither beside it nor in the system folders"),
            std::string::npos)
      << r.err;
}

// Pin names that must be quoted, a character beyond ASCII and a control
// character; file names and a folder beyond ASCII.
TEST(Library, TextIsUtf8InEveryOutput) {
  const std::string dir = folder("Ordner_\xC3\xA4_\xE2\x82\xAC");
  copy(blockhostPath(), dir + "\\blockhost.exe");
  const std::string self = dir + "\\blockhost.exe", library = dir + "\\caf\xC3\xA9.dll";
  copy(faulty("names"), library);
  const std::string output = "St\xC3\xB6rung, \"neu\"";
  spit(dir + "\\szenario_\xC3\xA4.csv", "\"Ein,\"\"A\"\"\x07\"\n1\n2\n");

  // Every line in UTF-8, the name's control character (which fails it)
  // escaped.
  const Result v = runIn("", self, {"validate", library});
  EXPECT_EQ(v.code, 1u) << v.out << v.err;
  EXPECT_NE(v.out.find(totals(defaultChecks() - 1, 1)), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("FAIL " + library + " names: input 0 is named 'Ein,\"A\"\\x07'"), std::string::npos)
      << v.out;

  const Result j = runIn("", self, {"info", library, "--json"});
  ASSERT_EQ(j.code, 0u) << j.err;
  EXPECT_NE(j.out.find("\"Ein,\\\"A\\\"\\u0007\""), std::string::npos)
      << j.out;                                    // the control character escaped
  const auto json = nlohmann::json::parse(j.out);  // throws on text that is not UTF-8
  EXPECT_EQ(json["library"], library);
  EXPECT_EQ(json["pins"][0]["input"], "Ein,\"A\"\x07");
  EXPECT_EQ(json["pins"][0]["output"], output);

  const Result r = runIn("", self,
                         {"run", library, dir + "\\szenario_\xC3\xA4.csv", "-o", dir + "\\aus_\xC3\xA4.csv",
                          "--plot", dir + "\\bild_\xC3\xA4.svg", "--bits", output});
  ASSERT_EQ(r.code, 0u) << r.err;
  const std::string csv = slurp(dir + "\\aus_\xC3\xA4.csv");
  EXPECT_EQ(csv, "\"St\xC3\xB6rung, \"\"neu\"\"\"\n1\n2\n");
  // The header reads back to the pin's name.
  std::FILE* f = host::text::openFile(dir + "\\aus_\xC3\xA4.csv", "rb");
  ASSERT_NE(f, nullptr);
  host::replay::CsvReader reader(f);
  std::vector<host::replay::CsvField> header;
  ASSERT_EQ(reader.next(header), host::replay::ReadOutcome::Row);
  std::fclose(f);
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0].text, output);
  const std::string svg = slurp(dir + "\\bild_\xC3\xA4.svg");
  EXPECT_NE(svg.find(">caf\xC3\xA9.dll: szenario_\xC3\xA4.csv<"), std::string::npos) << svg;
  EXPECT_NE(svg.find("St\xC3\xB6rung, &quot;neu&quot; bits"), std::string::npos) << svg;
  EXPECT_EQ(svg.find('\x07'), std::string::npos);
  EXPECT_NE(svg.find(">Ein,&quot;A&quot;<"), std::string::npos) << svg;
}

}  // namespace
}  // namespace bhtest
