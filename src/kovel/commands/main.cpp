// kovel: the calibration benchmark's engine for the people who rely on it.
// Parses the command line and hands over to one command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kovel/commands/line/app.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/line/usage.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/measure/child_run.h"
#include "kovel/report/build.h"
#include "kovel/text/input.h"
#include "kovel/text/wrap.h"
#include "platform/cpuclock.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// The terminal's width: COLUMNS where the shell sets it, else the width of
// the terminal standard output goes to; nothing where neither tells one.
std::optional<std::size_t> terminal_width() {
  if (const char* columns = std::getenv("COLUMNS")) {
    const WholeNumber n = parse_whole(columns, 20, 1000);
    if (!n.problem) return static_cast<std::size_t>(n.value);
  }
  const std::optional<int> columns = platform::terminal_columns();
  if (columns && *columns >= 20) return static_cast<std::size_t>(*columns);
  return std::nullopt;
}

// The arguments before "--", which the parser sees, and those after it.
int parsed_count(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (std::string_view(argv[i]) == "--") return i;
  return argc;
}

int run(int argc, char** argv) {
  const std::string version = "kovel " + build_facts().kovel_version;
  // Help and shown reports are laid out for the terminal's width, or 80.
  const std::optional<std::size_t> terminal = terminal_width();
  const std::size_t width = terminal.value_or(80);
  const std::unique_ptr<CommandLine> line = make_command_line(version, width);
  CLI::App& app = line->app;
  const std::vector<Command>& commands = line->commands;

  // Everything after "--" is a position or a report file, even when it looks
  // like an option; the parser sees only what comes before it.
  const int parsed = parsed_count(argc, argv);
  Invocation call{std::vector<std::string>(argv + std::min(parsed + 1, argc), argv + argc), width, terminal};
  const std::optional<std::string> named = named_command(parsed, argv);
  try {
    app.parse(parsed, argv);
  } catch (const CLI::CallForHelp&) {
    return write_out(wrap_lines(app.help(), width)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForAllHelp&) {
    return write_out(wrap_lines(app.help("", CLI::AppFormatMode::All), width)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForVersion&) {
    return write_out(version + "\n") ? 0 : EXIT_FAILED;
  } catch (const CLI::ParseError& e) {
    // The report show requires may stand after "--": kovel show -- -x.json.
    const bool report_after_dashes = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
                                     parsed == 2 && named == "show" && !call.trailing.empty();
    if (report_after_dashes)
      for (const Command& command : commands)
        if (command.app->get_name() == "show") return command.run(call);
    complain(usage_error_text(e, app, named, stray_option(parsed, argv),
                              std::vector<std::string>(argv + 1, argv + parsed)));
    return EXIT_USAGE;
  }

  for (const Command& command : commands) {
    if (!*command.app) continue;
    if (!command.takes_trailing && !call.trailing.empty()) {
      complain("unexpected arguments after --" + help_hint(named));
      return EXIT_USAGE;
    }
    return command.run(call);
  }
  complain(command_required_text(app));
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setup_stdio();
  try {
    // The arguments as UTF-8 whatever the system hands over.
    std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() == 2 && args[1] == platform::CHILD_ARGUMENT)
      return answer_calibration_child(platform::STDOUT_DESCRIPTOR);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int status = run(static_cast<int>(args.size()), pointers.data());
    // Started from the file manager on Windows, the window stays until read.
    platform::hold_console_window();
    return status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    complain("out of memory");
    return EXIT_FAILED;
  }
}
