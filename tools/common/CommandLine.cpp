/*
 * Shared command-line plumbing for the tools, built on CLI11. runProgram parses, lets the chosen
 * command's callback run, and maps each kind of exception to an exit status. Help and version go
 * through CLI11. Usage problems give 2 with one line on standard error. CommandFailure or any
 * other std::exception gives 1 with a JSON document on standard output. Usage messages name the
 * offending word and, through closestWord and an optimal-string-alignment edit distance, suggest a
 * nearby command or option. prepareProgram must run before options and commands are added, and
 * runProgram after.
 */
#include "tools/common/CommandLine.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/foundation/Device.h"

namespace quillory::tools {
namespace {

// "quillory-app store import": the program and the commands chosen on the command line.
std::string commandPath(const CLI::App& app) {
  std::string path = app.get_name();
  // Only the first chosen subcommand of each level is followed.
  for (const CLI::App* current = &app;;) {
    const auto chosen = current->get_subcommands();
    if (chosen.empty()) break;
    current = chosen.front();
    path += " " + current->get_name();
  }
  return path;
}

CLI::App* deepestCommand(CLI::App& app) {
  CLI::App* current = &app;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
  return current;
}

std::vector<std::string> commandNames(const CLI::App& command) {
  std::vector<std::string> names;
  // The filter that accepts all returns every defined subcommand, not only the chosen ones.
  // Nameless ones, which cannot be typed, are left out.
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_name().empty()) names.push_back(sub->get_name());
  }
  return names;
}

// The options a word may have meant at `command`: its own and those of the commands above it.
std::vector<std::string> optionNames(const CLI::App* command) {
  std::vector<std::string> names;
  // Walks up through get_parent until the top app, whose parent is null, so global options count
  // as candidates too.
  for (; command != nullptr; command = command->get_parent()) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

std::string oneLine(std::string text) {
  // Newlines become spaces and trailing spaces are dropped, so "bad\nvalue\n" gives "bad value".
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string withSuggestion(std::string message, const std::string& word,
                           const std::vector<std::string>& candidates) {
  if (auto near = closestWord(word, candidates)) message += "; did you mean \"" + *near + "\"?";
  return message;
}

// What was wrong with the command line, naming the offending word.
std::string usageProblem(CLI::App& app, const CLI::ParseError& error) {
  CLI::App* command = deepestCommand(app);
  const std::vector<std::string> subcommands = commandNames(*command);
  // Leftovers are taken from the whole parse, and the "--" separator is dropped so it is never
  // reported as a word.
  std::vector<std::string> leftOver = app.remaining(true);
  leftOver.erase(std::remove(leftOver.begin(), leftOver.end(), "--"), leftOver.end());
  if (!leftOver.empty()) {
    const std::string& word = leftOver.front();
    if (word.size() > 1 && word.front() == '-') {
      // Only the part before "=" is the option's name: "--colour=red" is reported as "--colour".
      const std::string name = word.substr(0, word.find('='));
      return withSuggestion("\"" + name + "\" is not an option", name, optionNames(command));
    }
    if (!subcommands.empty()) {
      return withSuggestion(
          "\"" + word + "\" is not a command (commands: " + joined(subcommands) + ")", word,
          subcommands);
    }
    return "unexpected argument \"" + word + "\"";
  }
  // A missing required subcommand, such as a bare program name under require_subcommand(1), asks
  // for one of the commands of the deepest chosen level.
  if (!subcommands.empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      command->get_subcommands().empty()) {
    return "which command? " + joined(subcommands);
  }
  // Otherwise CLI11's own message is used; reportUsage makes it one line.
  return error.what();
}

int reportUsage(const std::string& path, const std::string& problem) {
  std::cerr << path << ": " << oneLine(problem) << " (see " << path << " --help)" << std::endl;
  return kExitUsage;
}

int reportFailure(const std::string& path, const CommandFailure& failure,
                  const std::function<void(const boost::json::value&)>& print) {
  // A command's own result already holds its error; otherwise the bare error object is printed.
  if (failure.result) {
    print(*failure.result);
  } else {
    print(boost::json::object{
        {"error", boost::json::object{{"code", failure.code}, {"message", failure.message}}}});
  }
  std::cerr << path << ": " << oneLine(failure.message) << std::endl;
  return kExitFailure;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: a swap of two neighbours ("sotre") counts as one edit.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of the last two letters counts as one edit on top of the distance two letters back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

void fail(std::string code, std::string message) {
  throw CommandFailure(std::move(code), std::move(message));
}

void fail(boost::json::object result, std::string code, std::string message) {
  // An error the result already holds is kept as it is; the code and message still go into the
  // exception for standard error.
  if (!result.contains("error")) {
    result["error"] = boost::json::object{{"code", code}, {"message", message}};
  }
  throw CommandFailure(std::move(code), std::move(message), boost::json::value(std::move(result)));
}

void usageError(std::string message) { throw UsageError(std::move(message)); }

void prepareProgram(CLI::App& app) {
  // Inherited by every command added from now on.
  app.fallthrough();
  app.footer(
      "Exit status: 0 when the command did what it says; 1 when it failed (its JSON result or "
      "{\"error\": {\"code\", \"message\"}} on standard output, one line on standard error); 2 "
      "for a usage error. Global options may stand before or after the command.");
}

void addVerboseFlag(CLI::App& app, bool& verbose) {
  app.add_flag("--verbose", verbose,
               "Also write the log lines on standard error (the log files get them either way)");
}

int runProgram(CLI::App& app, int argc, char** argv,
               const std::function<void(const boost::json::value&)>& print) {
  // The program takes the file name of argv[0], so messages say "quillory-assets" whatever path
  // started it.
  if (argc > 0) app.name(std::filesystem::path(argv[0]).filename().string());
  // A global option given twice (say before the command and again after it): the later one wins.
  for (CLI::Option* option : app.get_options()) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  try {
    app.parse(argc, argv);
    return 0;
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RuntimeError& e) {
    // A command that reported its failure itself.
    return e.get_exit_code() == 0 ? 0 : kExitFailure;
  } catch (const CLI::ParseError& e) {
    return reportUsage(commandPath(app), usageProblem(app, e));
  } catch (const UsageError& e) {
    return reportUsage(commandPath(app), e.message);
  } catch (const CommandFailure& e) {
    return reportFailure(commandPath(app), e, print);
  } catch (const std::exception& e) {
    return reportFailure(commandPath(app), CommandFailure("internal", e.what()), print);
  }
}

void useDeviceRoot(const std::string& given) {
  if (!given.empty()) platform::setDeviceRoot(given);
  const std::filesystem::path root = platform::deviceRoot();
  std::error_code error;
  // A root that does not exist yet is accepted; only an existing path that is not a folder is
  // refused. When --device was given, the message names the option.
  if (std::filesystem::exists(root, error) && !std::filesystem::is_directory(root, error)) {
    usageError((given.empty() ? "the device root \"" : "--device: \"") + root.string() +
               "\" is a file, not a device folder");
  }
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void progress(std::string_view text) {
  if (stderrIsTerminal()) std::cerr << text << std::endl;
}

std::optional<std::string> closestWord(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  // A word of five or more letters may be two edits off, a shorter one only one edit. So "sotre"
  // finds "store" and "pck" finds "pack", while "xyz" is four edits from "pack" and finds nothing.
  const std::size_t allowed = word.size() >= 5 ? 2 : 1;
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = editDistance(word, candidate);
    // Strict less-than keeps the first candidate on a tie.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace quillory::tools
