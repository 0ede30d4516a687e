// kovel-generate: the files the build makes from kovel's own descriptions,
// so that none of them is written by hand. It is built beside kovel and not
// installed.
//   kovel-generate completions DIR   the bash, zsh and fish completions
//   kovel-generate warnings FILE     the man pages' WARNINGS section
#include <cstdio>
#include <fstream>
#include <string>

#include "kovel/commands/line/app.h"
#include "kovel/commands/line/completion.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "kovel-generate: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what == "completions") {
    // Laid out for no terminal: the completions hold each option's words.
    const std::unique_ptr<CommandLine> line = make_command_line("kovel", 80);
    const std::string dir = std::string(argv[2]) + "/";
    return write_file(dir + "kovel.bash", bash_completion(line->app)) &&
                   write_file(dir + "_kovel", zsh_completion(line->app)) &&
                   write_file(dir + "kovel.fish", fish_completion(line->app))
               ? 0
               : 1;
  }
  if (what == "warnings") return write_file(argv[2], warnings_man_section()) ? 0 : 1;
  std::fprintf(stderr, "usage: kovel-generate completions DIR | warnings FILE\n");
  return 2;
}
