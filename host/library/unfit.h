// Whether a file is a block library blockhost may hand to the Windows
// loader, said in one line when it is not. Portable.
#pragma once

#include <string>

#include "host/library/pe_image.h"

namespace host::library {

// What the file is, when it is not a sound 32-bit Windows DLL (with the
// seven exports, where `needExports`): "" when it is one. The tables read
// from the file are left in `image` where one is given.
std::string describeUnfitLibrary(const std::string& path, bool needExports, PeImage* image = nullptr);

}  // namespace host::library
