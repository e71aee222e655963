// One end-to-end case: a D88 file, a command line, and everything the run
// must leave behind (standard output, standard error, exit status, files).
#pragma once

#include <functional>
#include <ostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture/d88_builder.h"

namespace e2e {

// The fixture builder's names that every table of cases uses.
using fixture::Bytes;
using fixture::Image;
using fixture::LayoutDisk;
using fixture::padToClusters;
using fixture::pattern;
using fixture::text;

// The line that leads on to --help, with {prog} for the program name as the
// case runs it.
inline const std::string kHelpHint = "Try '{prog} --help' for more information.\n";
// The usage text, and that line after it.
inline const std::string kUsage =
    "Usage: {prog} [d88file]\n       -d : not make sub directory\n" + kHelpHint;

struct Node {
  enum Kind { File, Folder, Link };
  Kind kind = File;
  std::string bytes;  // a file's content, or a link's target
  bool operator==(const Node& other) const { return kind == other.kind && bytes == other.bytes; }
};

// Every file, folder and link below the run folder, by relative path with
// "/" between the parts.
using Tree = std::map<std::string, Node>;

struct Case {
  std::string name;
  std::function<fixture::Bytes()> input;  // written to ../in.d88 beside the run folder
  std::vector<std::string> args;          // "{in}" stands for the path of that file
  std::string out;
  std::string err;                        // "{prog}" stands for the program name
  int status = 0;
  Tree tree;
  // Other trees that the run may leave instead of tree, where the host
  // decides (which spelling a case-blind host keeps).
  std::vector<Tree> otherTrees;
  // Prepares the run folder (and its parent) before the run.
  std::function<void(const std::string& runFolder)> setup;
  // The case needs a user whom file permissions bind: when the tests run as
  // root, the tool runs as the user nobody, or the case is skipped where
  // that cannot be done (no setpriv or runuser, a scratch folder that nobody
  // cannot reach, a Windows build under Wine).
  bool needsPermissions = false;
  // When set: everything beside the run folder (paths relative to its
  // parent, leaving out the run folder, in.d88 and the captured streams)
  // must be exactly this after the run.
  std::optional<Tree> beside;
  // Absolute paths that must not exist after the run (nor before it);
  // "{run}" stands for the run folder.
  std::vector<std::string> absent;
  // When set, the line that bash runs in the run folder in place of the
  // plain "{cmd} {args} >../stdout 2>../stderr </dev/null": {cmd} stands
  // for the command, {args} for the arguments, each quoted. It sends the
  // streams to ../stdout and ../stderr itself.
  std::string shell;
  // Checks the run folder's parent after the run, beyond the tree.
  std::function<void(const std::string& runFolder)> check;
  // Only for a tool built for this host (not under Wine).
  bool nativeOnly = false;
  // When set, asked before the run: a text says why the case cannot run
  // here (something it needs is missing), and the case is skipped.
  std::function<std::string()> unavailable;
  // When set: the run uses the test build of the tool with these host
  // faults (the value of D88UNPACK_FAULT, see faults/fault_injection.cpp)
  // instead of the command under test. Skipped for Windows builds.
  std::string faults;
  // When not 0: the run must end by this signal, not with an exit status.
  int signal = 0;
  // Set on a case made by lazy(): builds the whole case from its name.
  std::function<Case(std::string name)> build;
};

// All cases, gathered from the groups below. A test process builds the
// lazy ones only when it runs them.
const std::vector<Case>& allCases();

// The groups, one source file each.
void addCoreCases(std::vector<Case>& cases);     // command line, listing, extraction, failures
void addHostileCases(std::vector<Case>& cases);  // hostile and damaged images
void addHostCases(std::vector<Case>& cases);     // rules that differ between hosts
void addMessageCases(std::vector<Case>& cases);  // what is said about damaged disks and a lost listing
void addOptionCases(std::vector<Case>& cases);   // --help, --version, --list, --output
void addSafetyCases(std::vector<Case>& cases);   // links, the input file, piped input
void addGapCases(std::vector<Case>& cases);      // host faults, permissions, the largest image start
void addNameCases(std::vector<Case>& cases);     // names decoded, shown on terminals, --utf8
void addEndingCases(std::vector<Case>& cases);   // signals, limits, races, a lost listing, long messages
void addRescueCases(std::vector<Case>& cases);   // reading on past damage, files that replace files of the run
void addJsonCases(std::vector<Case>& cases);     // the listing for programs, --json

// True when the command under test is a Windows build (D88UNPACK_HOST=windows).
bool windowsHost();

// The errors whose texts the cases expect from Windows.
enum class WindowsError { FileNotFound, AccessDenied, InvalidFolderName };
// The Windows suite runs in two locales (D88UNPACK_WINDOWS_LOCALE): "ja",
// a Japanese Windows, the default, and "en", an English one.
std::string windowsLocale();
// Wine's text for error in locale: Japanese in Shift_JIS, or English.
std::string windowsText(WindowsError error, const std::string& locale = windowsLocale());
// The host's text for a reason: posix on a POSIX host, the Windows text of
// windows under Wine.
std::string hostText(const std::string& posix, WindowsError windows);

// A case with the fields that every case gives; setup and needsPermissions
// are set on the result where a case needs them.
Case makeCase(std::string name, std::function<fixture::Bytes()> input, std::vector<std::string> args,
              std::string out, std::string err, int status, Tree tree);

// A case that is built only when it runs, for cases with large inputs or
// expected trees: build receives the name and returns the whole case.
Case lazy(std::string name, std::function<Case(std::string name)> build);

// Test names stand for the cases in the test log.
void PrintTo(const Case& c, std::ostream* os);

// Helpers for writing cases.
Node file(const fixture::Bytes& bytes);
Node folder();
Node link(const std::string& target);
std::string str(const fixture::Bytes& bytes);
std::string header(const std::string& diskName, const std::string& folderName);
std::string line(const std::string& name, int track, int sector, unsigned size);
// A message line on standard error: "d88unpack: " + text + "\n".
std::string says(const std::string& text);
// The open-failure lines for a path that cannot be opened for that reason.
std::string openFailure(const std::string& path, const std::string& reason);
// The line for an argument that the plain rules ignore.
std::string ignored(const std::string& argument);

// What one more run of the command under test gave: its streams as written
// (CR LF line ends where the host writes them) and its exit status.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};
// Runs the command under test once more beside a case's run, as the runner
// runs a case: in a fresh run folder below runFolder/../twin, with the
// case's D88 file beside it as ../in.d88 ("{in}" in args), through shell as
// Case::shell has it (the plain line when empty).
// setup, when given, prepares the twin's run folder as Case::setup does.
Outcome runTwin(const std::string& runFolder, const std::vector<std::string>& args, const std::string& shell = "",
                const std::function<void(const std::string&)>& setup = nullptr);
// The path of the repository's file, for tests that read one.
std::string sourcePath(const std::string& relative);

// Files by name, in the order a case names them.
using Files = std::vector<std::pair<std::string, fixture::Bytes>>;
// A folder (none when folderName is empty) holding the files.
Tree filesIn(const std::string& folderName, const Files& files);
Tree merge(Tree a, const Tree& b);
// The numbered folder of image i: "000", "001", ...
std::string folderName(int i);
// The input of a case: the D88 file that holds these images.
std::function<fixture::Bytes()> built(std::vector<fixture::Image> images);
// The content of a file of that many clusters as unpacked: the first length
// bytes that came from the disk, then zeros.
fixture::Bytes delivered(const fixture::Bytes& fromDisk, std::size_t length, std::size_t clusters);
// The content as unpacked when the disk did not deliver length bytes at
// from: those bytes are zero, the bytes around them are the disk's.
fixture::Bytes withZeros(fixture::Bytes content, std::size_t from, std::size_t length);
// The offset of a track's first record, from the track table of the image
// that starts at base in a built D88 file.
std::size_t trackStart(const fixture::Bytes& d88, std::size_t base, int track);

}  // namespace e2e
