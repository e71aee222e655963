#include "tool/command_line.h"

#include <cstdio>
#include <cstring>

namespace tool {

const char kHelpText[] =
    "Usage: d88unpack [OPTION]... D88FILE [-d]\n"
    "Unpack every file stored on the floppy-disk images of a D88 file: one\n"
    "listing line per file on standard output, the files of image N in a\n"
    "folder named N in three digits (000, 001, ...).\n"
    "\n"
    "Options come before D88FILE:\n"
    "      --list          list and check every disk, write nothing\n"
    "      --output DIR    unpack into DIR, made when missing, instead of the\n"
    "      --output=DIR      working folder\n"
    "      --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "      --              end of options: D88FILE follows, even if it starts with --\n"
    "  -d                  after D88FILE, as the only other argument: put all files\n"
    "                        straight into the folder, no numbered folders\n"
    "\n"
    "Exit status:\n"
    "  0  everything listed was unpacked whole\n"
    "  1  usage, or the D88 file cannot be opened\n"
    "  2  a folder, a file or the listing could not be written\n"
    "  3  not everything on the disks came out whole, or a file replaced one\n"
    "     written before in the run (each case is named on standard error)\n"
    "\n"
    "Full documentation: man d88unpack\n";

void writeUsage(std::FILE* errors, const char* program) {
  std::fprintf(errors, "Usage: %s [d88file]\n", program);
  std::fputs("       -d : not make sub directory\n", errors);
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  int next = 1;
  auto bad = [&](const char* problem, const char* option) {
    line.action = CommandLine::Action::BadOption;
    line.problem = problem;
    line.option = option;
    return line;
  };
  while (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    const char* option = argv[next++];
    if (std::strcmp(option, "--") == 0) break;
    if (std::strcmp(option, "--help") == 0) {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (std::strcmp(option, "--version") == 0) {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (std::strcmp(option, "--list") == 0) {
      line.listOnly = true;
    } else if (std::strcmp(option, "--output") == 0) {
      if (next >= argc || argv[next][0] == '\0') return bad("option --output needs a folder", "");
      line.output = argv[next++];
    } else if (std::strncmp(option, "--output=", 9) == 0) {
      if (option[9] == '\0') return bad("option --output needs a folder", "");
      line.output = option + 9;
    } else {
      return bad("unknown option ", option);
    }
  }

  // What follows the options keeps the plain rules: one to three arguments,
  // the D88 file first, -d only as the second of exactly two.
  int arguments = argc - next;
  if (arguments < 1 || arguments > 3) {
    line.action = CommandLine::Action::Usage;
    return line;
  }
  line.action = CommandLine::Action::Unpack;
  line.path = argv[next];
  line.subFolders = !(arguments == 2 && std::strcmp(argv[next + 1], "-d") == 0);
  return line;
}

}  // namespace tool
