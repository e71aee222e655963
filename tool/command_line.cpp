/*
 * Turns the program's arguments into a CommandLine and holds the texts that explain them. One pass
 * over the arguments acts on options at once and sets the others aside; only after it are those
 * others counted and given their meaning, because -d depends on how many there are. Help, version
 * and a bad option end the pass early, so what stands after them is never looked at. The usage and
 * hint texts go out through the Report, each line built first and then sent.
 */
#include "tool/command_line.h"

#include <cstdio>
#include <cstring>

#include "tool/report.h"

namespace tool {

// The limits named here are also written in the messages of parseCommandLine and checked through
// Selection, so a change of the image range or of an option's form has to be made in all of them.
const char kHelpText[] =
    "Usage: d88unpack [OPTION]... D88FILE [-d]\n"
    "Unpack every file stored on the floppy-disk images of a D88 file: one\n"
    "listing line per file on standard output, the files of image N in a\n"
    "folder named N in three digits (000, 001, ...). D88FILE - is standard\n"
    "input.\n"
    "\n"
    "Options may stand anywhere before a lone --:\n"
    "      --list          list and check every disk, write nothing\n"
    "      --output DIR    unpack into DIR, made when missing, instead of the\n"
    "      --output=DIR      working folder\n"
    "      --utf8          write the files under their names decoded from Shift_JIS\n"
    "                        to UTF-8, and show names decoded, redirected too\n"
    "      --json          on standard output, one JSON object per image, per\n"
    "                        entry and for the run (JSON Lines) instead of the\n"
    "                        listing\n"
    "      --image N       only image N (0 to 63); repeat for more images\n"
    "      --image=N\n"
    "      --name PATTERN  only the entries whose name matches PATTERN (*, ?,\n"
    "      --name=PATTERN    [...], [!...]): a UTF-8 pattern by character against\n"
    "                        the name decoded from Shift_JIS, any other by byte;\n"
    "                        repeat for more patterns\n"
    "      --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "      --              end of options: D88FILE and -d follow, even if they\n"
    "                        start with --\n"
    "  -d                  after D88FILE, as the only other argument: put all files\n"
    "                        straight into the folder, no numbered folders\n"
    "\n"
    "On a terminal that shows UTF-8, names are shown decoded; on one of another\n"
    "character set than Shift_JIS, each byte 0x80-0xFF of a name shows as '?'.\n"
    "Redirected, names are the disk's bytes unless --utf8 is given. On macOS,\n"
    "whose file system takes only UTF-8 names, unpack Japanese names with --utf8.\n"
    "\n"
    "Exit status:\n"
    "  0  everything listed was unpacked whole\n"
    "  1  usage, the D88 file cannot be opened, or --image or --name picked\n"
    "     nothing\n"
    "  2  a folder, a file or the listing could not be written, or the D88 file\n"
    "     could not be read\n"
    "  3  not everything on the disks came out whole, or a file replaced one\n"
    "     written before in the run (each case is named on standard error)\n"
    "\n"
    "Full documentation: man d88unpack\n";

void writeUsage(Report& report, const char* program) {
  report.errorsLine().add("Usage: ").given(program).add(" [d88file]");
  report.sendNote();
  report.errorsLine().add("       -d : not make sub directory");
  report.sendNote();
  writeHelpHint(report, program);
}

// Stands apart from writeUsage, which ends with it, so that the hint can also be given without the
// usage lines.
void writeHelpHint(Report& report, const char* program) {
  report.errorsLine().add("Try '").given(program).add(" --help' for more information.");
  report.sendNote();
}

namespace {

// An image number as --image takes it: decimal digits only, leading zeros
// allowed, 0 to 63. -1 for anything else.
std::int32_t imageNumber(const char* text) {
  // Without this check an empty text would pass the loop untouched and come out as image 0.
  if (text[0] == '\0') return -1;
  std::int32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so the value is at most 63 before the next one and 639 after it,
    // and no length of text can overflow it. "0063" gives 63, while "64" and "630" give -1.
    if (value > Selection::kMaxImage) return -1;
  }
  return value;
}

// The value of an option written as "--name=VALUE": VALUE, or nullptr when
// the argument is not that option.
const char* valueAfter(const char* argument, const char* name) {
  std::size_t length = std::strlen(name);
  // The character after the name is looked at only once the whole name has matched, so it lies
  // within the argument, at worst on its closing zero. For "--image=5" the result points at the
  // "5"; for "--image=" it is an empty text, not nullptr.
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return nullptr;
  return argument + length + 1;
}

}  // namespace

// Whatever line held before is overwritten. The path, the folder, the ignored arguments and an
// unknown option are kept as pointers into argv, which therefore has to outlive line.
void parseCommandLine(int argc, char** argv, CommandLine& line) {
  line = CommandLine{};
  auto bad = [&](const char* problem, const char* option) {
    line.action = CommandLine::Action::BadOption;
    line.problem = problem;
    line.option = option;
  };
  // The arguments that are no options, in order: the first one to three
  // count, a fourth makes it the usage text.
  const char* plain[4] = {};
  int plainCount = 0;
  bool optionsEnded = false;
  for (int next = 1; next < argc; ++next) {
    const char* argument = argv[next];
    // Two dashes make an option, so "-" and "-d" are set aside as plain arguments. After a lone
    // "--" the test is skipped and even "--list" is plain.
    if (optionsEnded || std::strncmp(argument, "--", 2) != 0) {
      // The count runs on when the array is full: it decides about the usage text, and stopping
      // the storing alone keeps the index in range.
      if (plainCount < 4) plain[plainCount] = argument;
      ++plainCount;
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // The value of an option: after "=", or the next argument.
    const char* value = nullptr;
    if (std::strcmp(argument, "--help") == 0) {
      line.action = CommandLine::Action::Help;
      return;
    }
    if (std::strcmp(argument, "--version") == 0) {
      line.action = CommandLine::Action::Version;
      return;
    }
    if (std::strcmp(argument, "--list") == 0) {
      line.listOnly = true;
    } else if (std::strcmp(argument, "--utf8") == 0) {
      line.utf8 = true;
    } else if (std::strcmp(argument, "--json") == 0) {
      line.json = true;
    } else if (std::strcmp(argument, "--output") == 0 || (value = valueAfter(argument, "--output")) != nullptr) {
      // The value is still nullptr here only when the option was written without "=". The next
      // argument is then taken and passed over whatever it looks like: "--output --list" unpacks
      // into a folder named --list.
      if (value == nullptr && next + 1 < argc) value = argv[++next];
      if (value == nullptr || value[0] == '\0') return bad("option --output needs a folder", "");
      line.output = value;
    } else if (std::strcmp(argument, "--image") == 0 || (value = valueAfter(argument, "--image")) != nullptr) {
      if (value == nullptr && next + 1 < argc) value = argv[++next];
      // A missing value becomes -1 and so shares the message for a bad number.
      std::int32_t number = value == nullptr ? -1 : imageNumber(value);
      if (number < 0) return bad("option --image takes a number from 0 to 63", "");
      line.selection.pickImage(number);
    } else if (std::strcmp(argument, "--name") == 0 || (value = valueAfter(argument, "--name")) != nullptr) {
      if (value == nullptr && next + 1 < argc) value = argv[++next];
      // Only a missing pattern is refused here; an empty one goes on to addPattern, unlike the
      // empty folder of --output.
      if (value == nullptr) return bad("option --name needs a pattern", "");
      if (!line.selection.addPattern(value)) return bad("option --name is given more than 256 times", "");
    } else {
      return bad("unknown option ", argument);
    }
  }

  // What is no option keeps the plain rules: one to three arguments, the
  // D88 file first, -d only as the second of exactly two.
  if (plainCount < 1 || plainCount > 3) {
    line.action = CommandLine::Action::Usage;
    return;
  }
  line.action = CommandLine::Action::Unpack;
  line.path = plain[0];
  line.standardInput = std::strcmp(plain[0], "-") == 0;
  // With "X.D88 -d" the numbered folders are off. With "X.D88 -d more" they stay on, and both
  // later arguments end up among the ignored ones.
  line.subFolders = !(plainCount == 2 && std::strcmp(plain[1], "-d") == 0);
  // Two arguments with subFolders still true mean that the second was not -d.
  if (plainCount == 2 && line.subFolders) line.ignored[line.ignoredCount++] = plain[1];
  if (plainCount == 3) {
    line.ignored[line.ignoredCount++] = plain[1];
    line.ignored[line.ignoredCount++] = plain[2];
  }
}

}  // namespace tool
