/*
 * Writes results to standard output and failures to standard error, and shares one flag between
 * calls so that a broken standard output is announced once.
 */
#include "host/commands/output.h"

#include <cstdio>

#include "host/text/output_files.h"

namespace host::commands {
namespace {

bool g_outputFailed = false;

}  // namespace

bool print(const std::string& text) { return text::writeStdout(text.data(), text.size()); }

text::ExitStatus report(const text::Failure& failure) {
  if (failure.kind == text::FailureKind::StandardOutput) {
    // Later failures of standard output print nothing but still return their exit status below.
    if (!g_outputFailed) std::fprintf(stderr, "blockhost: standard output: cannot be written\n");
    g_outputFailed = true;
  } else {
    std::fprintf(stderr, "blockhost: %s\n", failure.message.c_str());
  }
  return text::statusOf(failure.kind);
}

text::ExitStatus outputFailed() { return report({text::FailureKind::StandardOutput, ""}); }

text::ExitStatus printed(const std::string& text) {
  return print(text) ? text::ExitStatus::Ok : outputFailed();
}

}  // namespace host::commands
