// Options that several commands share, each checked before any work.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "host/library/pe_image.h"
#include "host/text/failure.h"

namespace host::commands {

inline constexpr double kCallSeconds = 10, kCheckSeconds = 5;

// --timeout S: seconds, a finite number from 0.001 to 86400.
CLI::Option* timeoutOption(CLI::App& command, double& seconds, const char* what);

// --seed S: a whole number from 0 to 2^64 - 1, in decimal.
CLI::Option* seedOption(CLI::App& command, std::uint64_t& seed, const char* what);

// Reads a whole number from 0 to `largest`, decimal digits only; false for
// anything else.
bool wholeNumber(const std::string& text, std::uint64_t largest, std::uint64_t& value);

// A path that must not be empty: an option, or a positional argument.
CLI::Option* pathOption(CLI::App& command, const char* name, std::string& path, const char* what);
CLI::Validator nonEmptyPath();

// Whether the file at `path` is a block library blockhost may load; the
// failure (an unsound input) where it is not, which names a folder as a
// folder and a text file as text. With `needExports`, the seven exports
// must be there; the tables read are left in `image`. `order`, where the
// command takes a scenario too, says in which order ("run takes LIB then
// SCENARIO"): a text file given as the library is most likely the scenario.
bool libraryFile(const std::string& path, bool needExports, library::PeImage* image, text::Failure& failure,
                 const char* order = nullptr);

}  // namespace host::commands
