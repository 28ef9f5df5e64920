#include "host/commands/command_line.h"

#include <algorithm>
#include <map>
#include <optional>

#include "host/commands/help_format.h"
#include "host/text/messages.h"

namespace host::commands {
namespace {

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& words, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? std::string(" ") + last + " " : ", ") + words[i];
  return out;
}

std::string given(const std::string& value) {
  return value.empty() ? "an empty value" : text::quoteField(value);
}

bool optionWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// An option's word: its name and the value written into it ("--name=value", "-oVALUE").
struct Word {
  std::string name;
  std::optional<std::string> value;
};

Word split(const std::string& word) {
  if (word.rfind("--", 0) == 0) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) return {word, std::nullopt};
    return {word.substr(0, eq), word.substr(eq + 1)};
  }
  if (word.size() > 2) return {word.substr(0, 2), word.substr(2)};
  return {word, std::nullopt};
}

// Whether an option may be given more than once, each time with a value of its own.
bool repeatable(const CLI::Option& option) {
  return option.get_items_expected_max() > 1 ||
         option.get_multi_option_policy() != CLI::MultiOptionPolicy::Throw;
}

// The option's checks in turn (CLI11 gives them by index).
template <typename F>
void forEachCheck(CLI::Option& option, F f) {
  for (int i = 0;; ++i) {
    CLI::Validator* check;
    try {
      check = option.get_validator(i);
    } catch (const CLI::OptionNotFound&) {
      return;
    }
    if (!f(*check)) return;
  }
}

// What a value of the option is, as its checks describe it; "" where none does.
std::string whatItTakes(CLI::Option& option) {
  std::string what;
  forEachCheck(option, [&](const CLI::Validator& check) {
    what = check.get_description();
    return what.empty();
  });
  return what;
}

// What the first check that `value` fails says a value is; nothing when it passes them all.
std::optional<std::string> refusal(CLI::Option& option, const std::string& value) {
  std::optional<std::string> refused;
  forEachCheck(option, [&](const CLI::Validator& check) {
    std::string text = value;
    const std::string message = check(text);
    if (message.empty()) return true;
    refused = check.get_description().empty() ? message : check.get_description();
    return false;
  });
  return refused;
}

// How many edits turn `a` into `b`.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

class Reader {
 public:
  explicit Reader(CLI::App& blockhost) : top_(blockhost) {}
  CommandLine read(const std::vector<std::string>& args);

 private:
  std::vector<CLI::App*> commands() {
    return top_.get_subcommands([](CLI::App*) { return true; });
  }
  std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (CLI::App* c : commands()) names.push_back(c->get_name());
    return names;
  }
  CLI::App* command(const std::string& name) {
    for (CLI::App* c : commands())
      if (c->get_name() == name) return c;
    return nullptr;
  }
  void fault(const CLI::App& app, const std::string& message) {
    if (!line_.fault.empty()) return;
    line_.fault =
        message + " (blockhost" + (&app == &top_ ? "" : " " + app.get_name()) + " --help shows the usage)";
  }
  static std::vector<CLI::Option*> arguments(CLI::App& command) {
    return command.get_options([](CLI::Option* o) { return o->get_positional(); });
  }
  static std::string usage(CLI::App& command);
  std::size_t optionBeforeCommand(const std::vector<std::string>& args, std::size_t at);
  std::string unknownOption(CLI::App& command, const std::string& name);
  // What a command's words have given so far.
  struct CommandWords {
    std::vector<CLI::Option*> positionals;
    std::vector<int> filled;  // per positional, the words it took
    std::map<const CLI::Option*, std::vector<std::string>> values;
    std::vector<std::string> options, arguments;  // as CLI11 is to read them
    std::string lastSwitch;                       // the switch just before, where an argument is one too many
  };
  static bool valueWord(CLI::App& command, const std::string& word);
  std::size_t readOption(CLI::App& command, const std::vector<std::string>& args, std::size_t i,
                         CommandWords& words);
  void readArgument(CLI::App& command, const std::string& a, CommandWords& words);
  void readCommand(CLI::App& command, const std::vector<std::string>& args, std::size_t from);
  void check(CLI::App& command, CLI::Option& option, const std::string& name, const std::string& value);

  CLI::App& top_;
  CLI::App* help_ = nullptr;  // the app whose --help was asked for
  CommandLine line_;
};

// "blockhost run LIB SCENARIO", "blockhost validate LIB ...".
std::string Reader::usage(CLI::App& command) {
  std::string out = "blockhost " + command.get_name();
  for (CLI::Option* a : arguments(command))
    out += " " + a->get_name() + (a->get_items_expected_max() > 1 ? " ..." : "");
  return out;
}

// An option of a command given before the command's name (or with no
// command at all); returns the index of its last word.
std::size_t Reader::optionBeforeCommand(const std::vector<std::string>& args, std::size_t at) {
  const Word w = split(args[at]);
  std::vector<std::string> owners;
  CLI::Option* option = nullptr;
  for (CLI::App* c : commands())
    if (CLI::Option* o = c->get_option_no_throw(w.name); o && o != c->get_help_ptr()) {
      owners.push_back(c->get_name());
      option = o;
    }
  if (!option) {
    fault(top_, "blockhost has no option " + w.name + "; a command's options follow its name");
    return at;
  }
  std::size_t last = at;
  if (!isSwitch(*option) && !w.value && at + 1 < args.size() && !command(args[at + 1])) ++last;
  CLI::App* next = nullptr;
  for (std::size_t i = last + 1; i < args.size() && !next; ++i) next = command(args[i]);
  if (next && next->get_option_no_throw(w.name)) {
    fault(*next, w.name + " comes before the command; it is an option of " + next->get_name() +
                     " and follows its name: " + usage(*next) + " " + w.name +
                     (isSwitch(*option) ? "" : " " + placeholder(*option)));
  } else {
    fault(top_, w.name + " is an option of " + listed(owners, "and") + ", and follows the command's name");
  }
  return last;
}

// An option word the command does not know: another command's option, a
// slip of a letter or two (-json for --json), or neither.
std::string Reader::unknownOption(CLI::App& command, const std::string& word) {
  const std::string name = split(word).name, typed = word.substr(0, word.find('='));
  std::vector<std::string> owners;
  for (CLI::App* c : commands())
    if (c != &command && c->get_option_no_throw(name)) owners.push_back(c->get_name());
  if (!owners.empty())
    return name + " is an option of " + listed(owners, "and") + ", not of " + command.get_name();
  std::string nearest;
  std::size_t best = std::max<std::size_t>(1, typed.size() / 4) + 1;
  for (CLI::Option* o : command.get_options([](CLI::Option* o) { return !o->get_positional(); }))
    for (const std::string& l : o->get_lnames())
      if (const std::size_t d = distance(typed, "--" + l); d < best) {
        best = d;
        nearest = "--" + l;
      }
  return command.get_name() + " has no option " + typed +
         (nearest.empty() ? "" : "; did you mean " + nearest + "?");
}

void Reader::check(CLI::App& command, CLI::Option& option, const std::string& name,
                   const std::string& value) {
  if (const std::optional<std::string> what = refusal(option, value))
    fault(command, name + " takes " + *what + ", not " + given(value));
}

// Whether a word may be the value of the option before it: anything but
// "--", a long option and an option of the command, so that negative
// numbers and -inf are values.
bool Reader::valueWord(CLI::App& command, const std::string& word) {
  if (word.rfind("--", 0) == 0) return false;
  return !optionWord(word) || !command.get_option_no_throw(split(word).name);
}

// The option at args[i], with its value where it takes one; the index of
// the last word it used.
std::size_t Reader::readOption(CLI::App& command, const std::vector<std::string>& args, std::size_t i,
                               CommandWords& words) {
  const Word w = split(args[i]);
  CLI::Option* o = command.get_option_no_throw(w.name);
  if (o && o == command.get_help_ptr()) {
    help_ = &command;
    return i;
  }
  if (!o) {
    fault(command, unknownOption(command, args[i]));
    words.lastSwitch.clear();
    return i;
  }
  if (isSwitch(*o)) {
    if (w.value) fault(command, w.name + " takes no value, not " + given(*w.value));
    words.options.push_back(w.name);
    words.lastSwitch = w.name;
    return i;
  }
  words.lastSwitch.clear();
  std::string value;
  if (w.value) {
    value = *w.value;
  } else if (i + 1 < args.size() && valueWord(command, args[i + 1])) {
    value = args[++i];
  } else {
    // What a value is, or where no check says, what the option does.
    const std::string what = whatItTakes(*o);
    fault(command, w.name + " needs a value, " + placeholder(*o) + ": " +
                       (what.empty() ? o->get_description() : what));
    return i;
  }
  check(command, *o, w.name, value);
  std::vector<std::string>& seen = words.values[o];
  if (!seen.empty() && !repeatable(*o))
    fault(command, w.name + " is given twice (" + given(seen.front()) + " and " + given(value) +
                       ") and takes one value");
  seen.push_back(value);
  // One word, so that CLI11 takes it as the value whatever it starts with.
  if (value.empty()) {
    words.options.insert(words.options.end(), {w.name, value});
  } else {
    words.options.push_back(w.name.rfind("--", 0) == 0 ? w.name + "=" + value : w.name + value);
  }
  return i;
}

// An argument: the next of the command's arguments that has room for it.
void Reader::readArgument(CLI::App& command, const std::string& a, CommandWords& words) {
  std::size_t slot = 0;
  while (slot < words.positionals.size() &&
         words.filled[slot] >= words.positionals[slot]->get_items_expected_max())
    ++slot;
  if (slot == words.positionals.size()) {
    std::vector<std::string> names;
    for (CLI::Option* p : words.positionals) names.push_back(p->get_name());
    fault(command, command.get_name() + " takes " + listed(names, "and") + "; " + given(a) +
                       " is one argument too many" +
                       (words.lastSwitch.empty() ? "" : " (" + words.lastSwitch + " takes no value)"));
    return;
  }
  ++words.filled[slot];
  check(command, *words.positionals[slot], words.positionals[slot]->get_name(), a);
  words.arguments.push_back(a);
  words.lastSwitch.clear();
}

void Reader::readCommand(CLI::App& command, const std::vector<std::string>& args, std::size_t from) {
  CommandWords words;
  words.positionals = arguments(command);
  words.filled.assign(words.positionals.size(), 0);
  bool onlyArguments = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    if (!onlyArguments && args[i] == "--") {
      onlyArguments = true;
    } else if (!onlyArguments && optionWord(args[i])) {
      i = readOption(command, args, i, words);
    } else {
      readArgument(command, args[i], words);
    }
  }
  for (std::size_t p = 0; p < words.positionals.size(); ++p)
    if (words.positionals[p]->get_required() && words.filled[p] == 0)
      fault(command, command.get_name() + " needs " + words.positionals[p]->get_name() + ", " +
                         words.positionals[p]->get_description() + ": " + usage(command));
  line_.args = {command.get_name()};
  line_.args.insert(line_.args.end(), words.options.begin(), words.options.end());
  if (!words.arguments.empty()) {
    line_.args.push_back("--");
    line_.args.insert(line_.args.end(), words.arguments.begin(), words.arguments.end());
  }
}

CommandLine Reader::read(const std::vector<std::string>& args) {
  CLI::App* chosen = nullptr;
  std::size_t i = 0;
  for (; i < args.size() && !chosen; ++i) {
    const std::string& a = args[i];
    if (optionWord(a)) {
      const Word w = split(a);
      if (CLI::Option* o = top_.get_option_no_throw(w.name)) {
        if (o == top_.get_help_ptr())
          help_ = &top_;
        else if (w.value)
          fault(top_, w.name + " takes no value, not " + given(*w.value));
        continue;
      }
      i = optionBeforeCommand(args, i);
      continue;
    }
    chosen = command(a);
    if (!chosen) {
      fault(top_,
            "no command " + text::quoteField(a) + "; the commands are " + listed(commandNames(), "and"));
      break;
    }
  }
  if (chosen) {
    readCommand(*chosen, args, i);
  } else if (!help_) {
    fault(top_, "a command is needed: " + listed(commandNames(), "or"));
  }
  if (help_) {
    line_.fault.clear();
    line_.args = help_ == &top_ ? std::vector<std::string>{"--help"}
                                : std::vector<std::string>{help_->get_name(), "--help"};
  }
  return line_;
}

}  // namespace

CommandLine readCommandLine(CLI::App& blockhost, const std::vector<std::string>& args) {
  return Reader(blockhost).read(args);
}

}  // namespace host::commands
