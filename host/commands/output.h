// What a command prints: its results on standard output, its failure as one
// line on standard error, and the exit status each stands for.
#pragma once

#include <string>

#include "host/text/failure.h"

namespace host::commands {

// Writes to standard output; false when it cannot be written.
bool print(const std::string& text);

// Prints "blockhost: MESSAGE" on standard error (once for standard output
// that cannot be written) and returns the failure's exit status.
text::ExitStatus report(const text::Failure& failure);

// report() of standard output that cannot be written.
text::ExitStatus outputFailed();

// Prints the results and returns Ok, or outputFailed().
text::ExitStatus printed(const std::string& text);

}  // namespace host::commands
