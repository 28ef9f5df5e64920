// Options that several commands share, and the checks of option values,
// each run before any work. A check's description says in words what a
// value is ("a whole number from 1 to 1000"): the messages about a value
// that is missing or refused quote it, and the help shows the option's
// placeholder (its type name: N, SECONDS, PATH) alone.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/library/pe_image.h"
#include "host/text/failure.h"

namespace host::commands {

inline constexpr double kCallSeconds = 10, kCheckSeconds = 5;

// A check of an option's values: `what` says what a value is, `accepts`
// whether a text is one.
CLI::Validator valueCheck(std::string what, std::function<bool(const std::string&)> accepts);

// A whole number from `least` to `most` in decimal digits, of `unit`
// where one is named ("a whole number of milliseconds from 1 to 1000").
CLI::Validator wholeNumberIn(std::uint64_t least, std::uint64_t most, const char* unit = nullptr);

// One of `words`, shown in the help as "A|B|C".
CLI::Option* oneOf(CLI::Option* option, const std::vector<std::string>& words);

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
