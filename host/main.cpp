// blockhost: a host of our own for block libraries. Loads any library with
// the seven exports and calls it exactly as the host program does, in a
// supervised child process, so that nothing a library does can end
// blockhost or cost a user a file.
//
// The entry point: the command line as UTF-8, then either a child's role
// (blockhost --child ...) or the command the table names.
//
// Exit status: 0 on success, 1 when a library fails (a validate check, or a
// crash, hang or breach of the convention in any command), 2 for usage,
// input and output errors. Arguments, file names and every output are UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "host/child/child_main.h"
#include "host/child/protection.h"
#include "host/command_table.h"
#include "host/commands/command_line.h"
#include "host/commands/help_format.h"
#include "host/commands/output.h"
#include "host/text/output_files.h"
#include "host/text/utf.h"

namespace {

using host::text::ExitStatus;

// The status a shell gives a program that a signal ended: 128 and the
// signal's number (SIGINT for Ctrl-C and Ctrl-Break, SIGHUP for a console
// closed, SIGTERM for the session ending).
DWORD interruptStatus(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return 128 + 2;
    case CTRL_CLOSE_EVENT:
      return 128 + 1;
    default:
      return 128 + 15;
  }
}

// An interrupt ends blockhost at once, but never in the middle of a commit:
// the outputs are all as they were or all new, and the system removes the
// temporary files with the process. (Under Wine, SIGINT arrives here as
// Ctrl-C; SIGTERM and SIGHUP end the process without a word to it, which
// the temporary files' delete disposition covers.) The child processes,
// started without a console window (under Wine each in a session of its
// own), see no Ctrl-C of a terminal's, and end with their debugger.
BOOL WINAPI interrupted(DWORD event) {
  host::text::holdCommits();
  static const char kLine[] = "blockhost: interrupted\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
  TerminateProcess(GetCurrentProcess(), interruptStatus(event));
  return TRUE;
}

int dispatch(std::vector<std::string> args) {
  CLI::App app{
      "A host of our own for block libraries: loads any library with the seven exports and calls it "
      "exactly as the host program does.",
      "blockhost"};
  app.formatter(std::make_shared<host::commands::WrappingFormatter>());
  app.set_help_flag("-h,--help", "show this help");
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "print the version and the commit it was built from");
  app.allow_windows_style_options(false);  // "/path" is a Unix path under Wine, not an option
  app.footer(
      "Exit status: 0 success, 1 the library failed (a check, a crash or a hang), 2 a usage, input or output "
      "error. Each command takes --help.");
  std::vector<std::pair<CLI::App*, const host::commands::Command*>> parsed;
  for (const host::commands::Command* command : host::commandTable()) {
    CLI::App* sub = app.add_subcommand(command->name, command->summary);
    sub->group("Commands");
    command->setUp(*sub);
    parsed.emplace_back(sub, command);
  }
  // --version wherever it stands (before a "--"), as blockhost's own.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--version") version = true;
  }
  if (version)
    return static_cast<int>(host::commands::printed("blockhost " BLOCKS_VERSION " (" BLOCKS_BUILD ")\n"));
  // "blockhost help [COMMAND]" is --help.
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    if (args.size() > 1) args.resize(1);
    args.push_back("--help");
  }
  // Every fault of the command line in our own words; CLI11 parses what is sound.
  const host::commands::CommandLine line = host::commands::readCommandLine(app, args);
  if (!line.fault.empty())
    return static_cast<int>(host::commands::report(host::text::usageError(line.fault)));
  try {
    app.parse(std::vector<std::string>(line.args.rbegin(), line.args.rend()));
  } catch (const CLI::CallForHelp&) {
    return static_cast<int>(host::commands::printed(app.help()));
  } catch (const CLI::ParseError& e) {
    // What the reading above let through and CLI11 refuses.
    return static_cast<int>(
        host::commands::report(host::text::usageError(std::string("the command line cannot be read: ") +
                                                      e.what() + " (blockhost --help shows the usage)")));
  }
  for (const auto& [sub, command] : parsed)
    if (sub->parsed()) return static_cast<int>(command->run());
  return static_cast<int>(host::commands::report(
      host::text::usageError("a command is needed (blockhost --help shows the usage)")));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host::text::fromWide(argv[i]));
  if (args.size() == 1 && args[0] == host::child::kChildArgument) host::child::runChild();
  // No child of ours may end or suspend this process or its threads.
  host::child::protectThisProcess();
  // UTF-8 on a console as in a file or pipe; the same bytes everywhere.
  if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(interrupted, TRUE);
  const int status = dispatch(args);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return static_cast<int>(host::commands::outputFailed());
  return status;
}
