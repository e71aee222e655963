// The tool's command line: long options anywhere before "--", the D88 path
// ("-" for standard input) and the switch -d.
#pragma once

#include <cstdio>

#include "tool/selection.h"

namespace tool {

struct CommandLine {
  enum class Action {
    Unpack,      // unpack (or only list) the D88 file
    Help,        // --help
    Version,     // --version
    Usage,       // wrong number of arguments: the usage text
    BadOption,   // an unknown option, or an option without a good value: a line, then the usage text
  };
  // The arguments that the plain rules ignore: a second and a third.
  static constexpr int kMaxIgnored = 2;

  Action action = Action::Usage;
  const char* path = nullptr;    // the D88 file, as the command line names it
  bool standardInput = false;    // the path is "-": standard input is the D88 file
  bool subFolders = true;        // one numbered folder per image; -d turns it off
  bool listOnly = false;         // --list: write nothing
  bool utf8 = false;             // --utf8: host files, listing and messages under decoded names
  bool json = false;             // --json: the listing for programs, JSON Lines
  const char* output = nullptr;  // --output DIR, or none
  const char* problem = "";      // for BadOption: what is wrong, as the line says it
  const char* option = "";       // for BadOption: the option concerned
  const char* ignored[kMaxIgnored] = {};
  int ignoredCount = 0;
  Selection selection;           // --image and --name
};

// Reads the arguments after the program name. Every argument that starts
// with "--" is an option, wherever it stands before a lone "--"; an option
// that takes a separate value takes the next argument, whatever it is.
// Options are read in order, and the first of --help, --version or a bad
// option decides. The other arguments keep the plain rules: the first is
// the D88 file, -d counts only as the second of exactly two, and a third
// is ignored; none or more than three give the usage text.
void parseCommandLine(int argc, char** argv, CommandLine& line);

// The text of --help and of the usage lines.
extern const char kHelpText[];
class Report;
// The usage lines on standard error, then the line that leads on to
// --help; program is the name the tool was run by.
void writeUsage(Report& report, const char* program);
// The line that leads on to --help alone.
void writeHelpHint(Report& report, const char* program);

}  // namespace tool
