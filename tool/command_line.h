// The tool's command line: long options first, then the D88 path and the
// switch -d.
#pragma once

#include <cstdio>

namespace tool {

struct CommandLine {
  enum class Action {
    Unpack,      // unpack (or only list) the D88 file
    Help,        // --help
    Version,     // --version
    Usage,       // wrong number of arguments: the usage text
    BadOption,   // an unknown option, or --output without a folder: a line, then the usage text
  };
  Action action = Action::Usage;
  const char* path = nullptr;    // the D88 file
  bool subFolders = true;        // one numbered folder per image; -d turns it off
  bool listOnly = false;         // --list: write nothing
  bool utf8 = false;             // --utf8: host files, listing and messages under decoded names
  const char* output = nullptr;  // --output DIR, or none
  const char* problem = "";      // for BadOption: what is wrong, as the line says it
  const char* option = "";       // for BadOption: the option concerned
};

// Reads the arguments after the program name. Options are recognised only
// before the D88 path, each starting with "--"; "--" ends them.
CommandLine parseCommandLine(int argc, char** argv);

// The text of --help and of the usage lines.
extern const char kHelpText[];
void writeUsage(std::FILE* errors, const char* program);

}  // namespace tool
