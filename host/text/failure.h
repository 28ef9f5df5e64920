// How a command ends: its exit status, and the kind of a failure, which
// decides the status. Callers branch on the kind, never on a message.
#pragma once

#include <string>
#include <utility>

namespace host::text {

// The exit statuses of every command.
enum class ExitStatus : int {
  Ok = 0,
  LibraryFailed = 1,  // a check failed, or the library crashed, hung or broke a rule
  Usage = 2,          // a usage error, an unsound input, or an output that cannot be written
  Internal = 3,       // blockhost itself failed: a child process it cannot start, a fault of its own
};

enum class FailureKind {
  Usage,           // the command line
  UnsoundInput,    // a file given to read: a library, a scenario
  Unwritable,      // a file to write
  StandardOutput,  // standard output cannot be written
  Library,         // what the library did
  Internal,        // blockhost's own failure, none of the user's or the library's doing
};

constexpr ExitStatus statusOf(FailureKind kind) {
  return kind == FailureKind::Library    ? ExitStatus::LibraryFailed
         : kind == FailureKind::Internal ? ExitStatus::Internal
                                         : ExitStatus::Usage;
}

// A failure: its kind and the one line that says it (without "blockhost: ").
struct Failure {
  FailureKind kind;
  std::string message;
};

inline Failure usageError(std::string message) { return {FailureKind::Usage, std::move(message)}; }
inline Failure inputError(std::string message) { return {FailureKind::UnsoundInput, std::move(message)}; }
inline Failure writeError(std::string message) { return {FailureKind::Unwritable, std::move(message)}; }
inline Failure libraryError(std::string message) { return {FailureKind::Library, std::move(message)}; }
inline Failure internalError(std::string message) { return {FailureKind::Internal, std::move(message)}; }

}  // namespace host::text
