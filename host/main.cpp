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

#include "host/command_table.h"
#include "host/commands/help_format.h"
#include "host/commands/output.h"
#include "host/text/messages.h"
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

std::string commandNames() {
  std::string names;
  for (const host::commands::Command* c : host::commandTable())
    names += (names.empty() ? "" : ", ") + std::string(c->name);
  return names;
}

int dispatch(std::vector<std::string> args) {
  CLI::App app{
      "A host of our own for block libraries: loads any library with the seven exports and calls it "
      "exactly as the host program does.",
      "blockhost"};
  app.formatter(std::make_shared<host::commands::WrappingFormatter>());
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "print the version and the commit it was built from");
  app.allow_windows_style_options(false);  // "/path" is a Unix path under Wine, not an option
  app.footer(
      "Exit status: 0 success, 1 the library failed (a check, a crash or a hang), 2 a usage, input or output "
      "error.\nEach command takes --help.");
  std::vector<std::pair<CLI::App*, const host::commands::Command*>> parsed;
  for (const host::commands::Command* command : host::commandTable()) {
    CLI::App* sub = app.add_subcommand(command->name, command->summary);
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
  // "blockhost help [COMMAND]" is --help; a first word that names no command says which there are.
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    if (args.size() > 1) args.resize(1);
    args.push_back("--help");
  }
  bool known = false;
  for (const host::commands::Command* c : host::commandTable()) known |= !args.empty() && args[0] == c->name;
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !known)
    return static_cast<int>(host::commands::report(
        host::text::usageError("no command " + host::text::quoteField(args[0]) + "; the commands are " +
                               commandNames() + " (blockhost --help shows the usage)")));
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    return static_cast<int>(host::commands::printed(app.help()));
  } catch (const CLI::ParseError& e) {
    std::string command;
    for (const CLI::App* c : app.get_subcommands()) command = " " + c->get_name();
    return static_cast<int>(host::commands::report(host::text::usageError(
        std::string(e.what()) + " (blockhost" + command + " --help shows the usage)")));
  }
  for (const auto& [sub, command] : parsed)
    if (sub->parsed()) return static_cast<int>(command->run());
  return static_cast<int>(host::commands::report(
      host::text::usageError("a command is required (blockhost --help shows the usage)")));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host::text::fromWide(argv[i]));
  if (!args.empty() && args[0] == "--child")
    return host::child::runChild(std::vector<std::string>(args.begin() + 1, args.end()), host::childRoles());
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
