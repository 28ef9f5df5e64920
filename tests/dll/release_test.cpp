// Each DLL carries a version resource naming the one version of the release.
#include <gtest/gtest.h>
#include <windows.h>

#include "host/text/files.h"
#include "tests/dll/libraries.h"

namespace dlltest {
namespace {

// Looks up one string in the resource's 040904E4 table, whose name is a language id and a code
// page in hex (0x04E4 is 1252). A failed lookup returns an empty string, so a missing key shows up
// in the caller as a mismatch and no null pointer is read.
std::string versionString(const std::vector<char>& info, const char* key) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
    return "";
  // The reported length counts the terminating null, which must go or no comparison would match:
  // "1.2" is reported as 4 characters and kept as 3.
  return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(Release, VersionResourcesNameTheVersion) {
  for (const Reference& row : libraries()) {
    SCOPED_TRACE(row.name);
    const std::string path = host::text::windowsPath(dllPath(row.name));
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(versionString(info, "FileVersion"), BLOCKS_VERSION);
    EXPECT_EQ(versionString(info, "ProductVersion"), BLOCKS_VERSION);
    EXPECT_EQ(versionString(info, "OriginalFilename"), std::string(row.name) + ".dll");
    EXPECT_NE(versionString(info, "FileDescription"), "");
    EXPECT_EQ(versionString(info, "CompanyName"), "The block libraries project");
    const std::string copyright = versionString(info, "LegalCopyright");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(copyright.rfind("Copyright (c) 2026", 0), 0u) << copyright;
    EXPECT_NE(copyright.find("The block libraries authors; MIT licence"), std::string::npos) << copyright;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    char numeric[64];
    // The fixed block packs two 16-bit numbers in each word: 0x00010002 and 0x00030000 print as
    // "1.2.3". The lowest number is not compared.
    std::snprintf(numeric, sizeof numeric, "%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(std::string(numeric), BLOCKS_VERSION);
  }
}

}  // namespace
}  // namespace dlltest
