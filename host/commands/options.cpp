/*
 * Builds the CLI11 options and value checks that commands share, and decides whether a path names
 * a usable block library. The checks all go through valueCheck, which pairs a test with the words
 * for what it accepts; wholeNumberIn and seedOption read digits by the same wholeNumber. Option
 * builders bind the caller's variables by reference, so these must outlive the parse. File
 * contents matter only in libraryFile, which consults looksLikeText once a file is already unfit,
 * to word the failure.
 */
#include "host/commands/options.h"

#include <algorithm>
#include <cstdio>

#include "host/library/unfit.h"
#include "host/text/files.h"
#include "host/text/output_files.h"

namespace host::commands {
namespace {

// Whether the first bytes of a file are text: a byte order mark, or no
// control character but tabs and line ends, and UTF-16 without a mark
// where every other byte is 0 beside printable ASCII. An executable has
// control bytes within its first few hundred.
bool looksLikeText(const std::string& path) {
  std::FILE* f = text::openFile(path, "rb");
  if (!f) return false;
  unsigned char head[4096];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) return true;
  // True when exactly one of the first two bytes is 0. For 41 00 42 00 the zeros then belong at
  // odd offsets, and a zero at an even one still counts as a control byte below.
  const bool utf16 = n >= 2 && (head[0] == 0) != (head[1] == 0);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = head[i];
    if (utf16 && b == 0 && (i % 2 == 0) == (head[0] == 0)) continue;
    // Bytes from 0x80 up pass, so UTF-8 text counts, its mark EF BB BF included.
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return false;
  }
  // An empty file, or one that yields no bytes, is not text.
  return n > 0;
}

}  // namespace

CLI::Validator valueCheck(std::string what, std::function<bool(const std::string&)> accepts) {
  // CLI11 takes an empty result as acceptance and anything else as the error. The lambda holds
  // copies, since the check runs long after this call returns.
  return CLI::Validator(
      [what, accepts](std::string& text) { return accepts(text) ? std::string() : "takes " + what; }, what);
}

CLI::Validator wholeNumberIn(std::uint64_t least, std::uint64_t most, const char* unit) {
  return valueCheck(std::string("a whole number ") + (unit ? std::string("of ") + unit + " " : "") + "from " +
                        std::to_string(least) + " to " + std::to_string(most),
                    [least, most](const std::string& text) {
                      // Left unset when the text is refused, so the comparison with least must
                      // come second.
                      std::uint64_t v;
                      return wholeNumber(text, most, v) && v >= least;
                    });
}

// For the words A, B and C the check says "A, B or C" and the help "A|B|C". Matching is exact,
// case included.
CLI::Option* oneOf(CLI::Option* option, const std::vector<std::string>& words) {
  std::string what, shown;
  for (std::size_t i = 0; i < words.size(); ++i) {
    what += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    shown += (i == 0 ? "" : "|") + words[i];
  }
  return option->type_name(shown)->check(valueCheck(what, [words](const std::string& text) {
    return std::find(words.begin(), words.end(), text) != words.end();
  }));
}

// The variable must hold its default before this call, which captures it for the help.
CLI::Option* timeoutOption(CLI::App& command, double& seconds, const char* what) {
  // Both comparisons hold for a number in the range alone: a NaN fails each.
  return command
      .add_option("--timeout", seconds,
                  std::string(what) + "; the command as a whole may take that for each call it makes")
      ->type_name("SECONDS")
      ->check(valueCheck("a finite number of seconds from 0.001 to 86400",
                         [](const std::string& text) {
                           double v;
                           return CLI::detail::lexical_cast(text, v) && v >= 0.001 && v <= 86400;
                         }))
      ->capture_default_str();
}

bool wholeNumber(const std::string& text, std::uint64_t largest, std::uint64_t& value) {
  // 2^64 - 1 has 20 digits. Leading zeros count too, so 21 zeros are refused.
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (largest - d) / 10) return false;
    v = v * 10 + d;
  }
  // Written only on success; a refused text leaves the caller's value as it was.
  value = v;
  return true;
}

CLI::Option* seedOption(CLI::App& command, std::uint64_t& seed, const char* what) {
  return command
      .add_option_function<std::string>(
          "--seed", [&seed](const std::string& text) { wholeNumber(text, UINT64_MAX, seed); }, what)
      ->type_name("SEED")
      ->check(wholeNumberIn(0, UINT64_MAX))
      ->default_str(std::to_string(seed));
}

CLI::Validator nonEmptyPath() {
  return valueCheck("a path to a file", [](const std::string& text) { return !text.empty(); });
}

CLI::Option* pathOption(CLI::App& command, const char* name, std::string& path, const char* what) {
  return command.add_option(name, path, what)->type_name("PATH")->check(nonEmptyPath());
}

bool libraryFile(const std::string& path, bool needExports, library::PeImage* image, text::Failure& failure,
                 const char* order) {
  if (text::isFolder(path)) {
    failure = text::inputError(path + ": a folder, not a block library");
    return false;
  }
  const std::string why = library::describeUnfitLibrary(path, needExports, image);
  if (why.empty()) return true;
  // A file that cannot be opened is not text here, so the reason already found is reported.
  if (looksLikeText(path))
    failure =
        text::inputError(order ? path + ": looks like a scenario (text, not a Windows executable); " + order
                               : path + ": text, not a Windows executable");
  else
    failure = text::inputError(why);
  return false;
}

}  // namespace host::commands
