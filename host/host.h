// The tool's only contact with the host: files, folders, standard streams,
// signals and error texts. Everything POSIX- or Windows-specific lives
// behind these calls.
//
// Two kinds of strings reach the host. Paths from the command line (the D88
// file, the --output folder) are as the user typed them: bytes on POSIX,
// UTF-8 on Windows, where the command line is read in UTF-16. Names from a
// disk (host file names, numbered folders) are the disk's bytes: used as
// they are on POSIX (under --utf8 the tool hands over the name decoded to
// UTF-8), read as Shift_JIS (code page 932) on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace host {

// A file opened for reading, or kNoFile.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Error codes are the host's own (errno on POSIX, GetLastError codes on
// Windows), plus a few of the tool's, which have bit 29 set as Windows wants
// of an application's codes and so never meet a code of the system; 0 means
// success.
using ErrorCode = int;

// writeWholeFile found the D88 file being read (the same file, by device
// and inode or by volume and file index) under the name it would replace.
constexpr ErrorCode kIsInputFile = 0x20000100;

// A read of piped input that found no copy of the bytes asked for: the
// temporary copy could not be made or grown. copyFolder() and copyError()
// say where and why.
constexpr ErrorCode kNoCopy = 0x20000200;

// Opens the D88 file for binary reading; kNoFile with error set when that
// fails. A file that cannot be read at positions (a pipe, a FIFO, a
// terminal, a character device) is copied into one unnamed temporary file
// as reads ask for it: only as far as the furthest byte asked for so far,
// and never past spoolLimit, which no read reaches. A temporary file that
// cannot be made is no failure of the open: reads then fail with kNoCopy.
// The file opened is remembered as the input, for writeWholeFile.
FileHandle openForReading(const char* path, std::int64_t spoolLimit, ErrorCode& error);

// openStandardInput found a terminal (on Windows, a console) on standard
// input, and read nothing from it.
constexpr ErrorCode kInputIsTerminal = 0x20000101;

// Takes standard input as the D88 file, as openForReading takes the file of
// a path: a regular file is read in place, at positions from its start, and
// remembered as the input; anything else is read once into a temporary
// file. Standard input itself stays open. A terminal is refused
// (kInputIsTerminal) rather than waited on.
FileHandle openStandardInput(std::int64_t spoolLimit, ErrorCode& error);

// Reads up to length bytes at the absolute position offset. Returns the
// number of bytes delivered, short at the end of the file. error is 0 when
// the read stopped at the end of the file, and the host's code when it
// failed (a negative offset fails too). For piped input, a failed read of
// the stream gives the stream's reason, and a copy that cannot be made or
// grown gives kNoCopy; the bytes not copied then count as absent.
std::int64_t readAt(FileHandle file, std::int64_t offset, void* dest, std::int64_t length,
                    ErrorCode& error);

// The folder that holds (or was to hold) the copy of piped input, as the
// run found it: TMPDIR or /tmp on POSIX, what GetTempPath gives on Windows.
const char* copyFolder();
// Why the copy could not be made or grown, after a read gave kNoCopy.
ErrorCode copyError();

// The length of a file opened by openForReading or openStandardInput, as
// the host gives it now: a file read in place (a regular file; on POSIX a
// block device too) has one; -1 for piped input and whatever else is
// copied as it is read, whose length is not known until it has been read
// to its end, and for kNoFile or a length that cannot be had.
std::int64_t fileLength(FileHandle file);

void closeFile(FileHandle file);

// The identity of a file on the host: device and inode on POSIX, volume
// serial number and file index on Windows. Two names with the same identity
// are one file.
struct FileId {
  std::uint64_t device;
  std::uint64_t file;
  bool operator==(const FileId& other) const { return device == other.device && file == other.file; }
};

// What writeWholeFile met on the host: the identity of the file it wrote
// (when it returned 0 and writtenKnown is set), and whether an entry of
// known identity was in the way and is gone now, replaced by the new file
// or removed for it (on POSIX it is removed before the new file is put in
// place, so also when that then fails), and that entry's identity. The
// identity of every file written is taken from the open file before it is
// closed (on POSIX one fstat; on Windows from the handle), so it is that
// file's, whatever happens to its name later: also in a folder that
// makeAndEnterFolder made under a temporary name, which other runs may
// share as soon as it is in place. writtenKnown is unset only when the
// host could not tell it.
struct WriteOutcome {
  FileId written;
  bool writtenKnown;
  bool replaced;
  FileId inTheWay;
};

// Writes length bytes into a new file of that name in the current folder.
// In a folder that makeAndEnterFolder made under a temporary name, a name
// still free there is created directly (exclusively, without following
// links), written and closed: the folder itself is renamed into place
// later. Otherwise, and for a name taken there, the file is created new
// under a temporary name beside it (".NAME.XXXXXX
// .part", longer than any name of an entry), exclusively and without
// following links, and renamed to name once it is whole and closed, so
// that name never holds a short file, even when the process is killed. The
// rename refuses to replace; only when name is taken is the entry looked
// at: one that is not a folder (a file, a link to anything, a hard link) is
// removed, the entry itself and never what it leads to (on Windows the
// rename replaces it), and the rename tried again; nothing is ever written
// through it. A
// folder in the way is an error, and so is the input (kIsInputFile), which
// is never replaced. A name that goes away or comes back meanwhile is tried
// again, up to 8 times. On any failure the temporary file is removed and
// the error is returned. While the file is being written, a signal that
// ends the run removes it (see removeOnInterrupt). outcome says what was
// written and replaced. When an entry of known identity is in the way and
// is about to be removed or replaced, beforeReplacing (if given) is called
// with context and that identity, before anything is removed, so that the
// caller can still ask fileIdOf about the names of the folders as they
// are; it may be called again should the name be taken once more. tag is
// the caller's for the file, which placeFolder gives back for a file it
// could not put in place.
using BeforeReplacing = void (*)(void* context, const FileId& inTheWay);
ErrorCode writeWholeFile(const char* name, int tag, const void* data, std::size_t length, WriteOutcome& outcome,
                         BeforeReplacing beforeReplacing = nullptr, void* context = nullptr);

// The identity of the entry name (not what a link leads to) in folder: a
// folder of the one saved by saveStartFolder, or the current folder for "".
// On POSIX, the numbered folder that a temporary folder stands in for is
// that temporary folder. False when there is no such entry or it cannot be
// looked at. What the name leads to now, whoever put it there: for telling
// whether a file's own name still leads to an identity found in a new
// file's way, never for what the file written there was.
bool fileIdOf(const char* folder, const char* name, FileId& id);

// Whether writeWholeFile, writing name into the folder that a run which
// writes would enter, would find the D88 file being read in the way and
// refuse it (kIsInputFile): asked by a run that writes nothing, without
// making, entering or writing anything. The folder is output (a path from
// the command line, "" for none) and, below it, number (a numbered folder,
// "" for none), relative to the current folder; it need not exist. The
// entry itself counts, as writeWholeFile sees it: a link is not what it
// leads to, a hard link to the input is the input. A folder is looked at
// once for the names asked about in it one after another (whether it is
// there, and on POSIX whether it can hold a name of the input at all: the
// input's file system, and when the input has one name only, the folder of
// that name), and the name itself only where it can be the input: on
// POSIX, where the input has one name only, only a name that a file system
// may take for that one (the same but for the case of ASCII letters, or
// one with bytes past ASCII or a "~").
bool isInputIn(const char* output, const char* number, const char* name);

// 0 when the host can hold name as an ordinary file of that very name,
// otherwise the reason why not (on POSIX always 0). writeWholeFile refuses
// such names itself; a run that writes nothing asks here.
ErrorCode checkFileName(const char* name);

// Remembers the current folder so that returnToStart() can come back to it
// whatever the run enters in between. Needs only the right to enter it.
ErrorCode saveStartFolder();
ErrorCode returnToStart();

// Creates the folder name in the current folder (one that exists already is
// used as it is, also through a link) and makes it the current folder.
// On POSIX, after saveStartFolder, a name that does not exist yet is made
// under a temporary name beside it (".NAME.XXXXXX.part", like the files'),
// which stands in for name until placeFolder: writeWholeFile then creates
// each file under its own name there, without a rename of its own (its
// identity taken from the open file all the same), and fileIdOf finds them
// under name. A temporary folder that cannot be made
// is no failure: name is made as ever.
ErrorCode makeAndEnterFolder(const char* name);

// The most files that one folder made by makeAndEnterFolder holds: every
// entry of a disk's directory.
constexpr int kMaxFilesPerFolder = 48;

// After returnToStart: puts the folder that makeAndEnterFolder made under
// a temporary name in place under its name, by a rename that refuses to
// replace (nothing to do when no folder stands in). A signal that ends the
// run does the same. When the name has come into being meanwhile (another
// run), each file is moved into that folder as writeWholeFile puts a file
// in place (a link in the way is replaced, never followed; a folder and
// the input are refused), and the temporary folder is removed: notPlaced
// is called with context, the tag that writeWholeFile was given for the
// file (the latest one of its name) and the reason for each file that
// could not be put in place, which is then removed. Returns the
// reason why the folder itself could not be put in place or used (its
// files are then removed with it), or 0.
using NotPlaced = void (*)(void* context, int tag, ErrorCode reason);
ErrorCode placeFolder(NotPlaced notPlaced, void* context);

// Creates the folder path with every missing parent, as mkdir -p does, and
// makes it the current folder. path comes from the command line.
ErrorCode makeAndEnterPath(const char* path);

// True when the host decodes names from a disk itself (Windows, where they
// are read as Shift_JIS); on POSIX a name is used as the bytes it is given.
bool decodesNames();

// True when reason says that the file system refused a name's bytes as no
// name it can hold (EILSEQ, as macOS gives for a name that is not UTF-8, or
// EINVAL, as a file system with strict UTF-8 names may).
bool refusesNameBytes(ErrorCode reason);

// True when name can only mean a file in the current folder: not empty,
// not "." or "..", and free of the host's path separators and drive marks.
bool isPlainFileName(const char* name);

// The host's text for an error code, one line without a line end: the
// system's texts in UTF-8 where utf8 is set, else in the host's own
// encoding (on Windows Shift_JIS, like the names of the disk; on POSIX
// they are the C locale's, ASCII, either way).
const char* errorText(ErrorCode code, bool utf8);

// The command line as the tool is to see it: argc and argv as main got them
// on POSIX. On Windows the arguments as the user typed them, split from the
// wide command line by the C library's usual rules and given in UTF-8, so
// that a path reaches the tool whatever the ANSI code page can spell. The
// storage lives as long as the process.
struct Arguments {
  int count;
  char** values;
};
Arguments commandLine(int argc, char** argv);

// Standard streams.
// Makes sure that the standard streams' descriptors are taken: one that was
// closed is held by a descriptor to which every write fails, so that output
// to it fails as to a closed stream and no file of the run takes its place.
// On Windows, whose C library buffers standard error when it is no console,
// makes standard error unbuffered, so that a message is written when it is
// sent, after the listing flushed before it.
void guardStandardStreams();
// True when the stream is a terminal (on Windows, a console).
bool isTerminal(std::FILE* stream);
// The character set a terminal shows: the user's locale's (nl_langinfo
// after setlocale(LC_CTYPE, ""), then back to the C locale, so that the
// system's texts keep their language), its name read by the rules of
// host/locale_name.h. Where setlocale fails, the locale's name says it (the
// first non-empty of LC_ALL, LC_CTYPE and LANG, by the same rules). A
// Windows console shows UTF-8: the tool writes it UTF-8, and
// writeToTerminal hands it on as UTF-16.
enum class TerminalCharset { Utf8, ShiftJis, Other };
TerminalCharset terminalCharset();
// Writes text meant for a person to a terminal stream: on POSIX the bytes
// as they are, on Windows through the console's wide-character output, the
// bytes read as UTF-8. Whole, as writeWhole writes; returns 0 or the
// host's reason.
ErrorCode writeToTerminal(std::FILE* stream, const char* bytes, std::size_t length);
// Writes all length bytes to stream now, after whatever the stream's own
// buffer still holds: a write that takes only some of them is continued
// and one that a signal interrupts is tried again, until every byte is
// written or a write fails. The bytes are whole lines, or a piece of a line
// while holdEndingSignals holds. The signals that end the run (see
// removeOnInterrupt) are held while a write is under way, so that the run
// never ends with only some of a line written: into a pipe (on POSIX) in
// pieces that end at line ends, of at most PIPE_BUF bytes where a line
// allows, which the pipe takes whole or not at all; the run waits for room
// before each with the signals free (unless held already), so that a
// signal still ends a run whose reader has stopped reading, unless a line
// longer than PIPE_BUF is half written. Returns 0 or the host's reason;
// nothing of the stream's own error flag is set.
ErrorCode writeWhole(std::FILE* stream, const char* bytes, std::size_t length);
// Holds the signals that end the run until as many releases as holds have
// come: one that arrives meanwhile takes effect at the last release (on
// Windows the console's control handler waits until then). For text that
// goes out in several writes and must not be cut between them. Holds may
// nest; the main thread's alone.
void holdEndingSignals();
void releaseEndingSignals();

// From here on, every signal whose default action ends the process (INT,
// TERM, HUP, QUIT, ALRM, USR1, USR2, VTALRM, PROF, XCPU; on Windows Ctrl-C,
// Ctrl-Break and closing the console) removes the file that writeWholeFile
// is writing, if any, puts a folder that stands in for a numbered one in
// place (see placeFolder; when the number is taken meanwhile the folder
// keeps its temporary name), and then ends the process as the signal
// would; while holdEndingSignals holds them (or writeWhole writes), it
// waits until they are released. A
// signal that was ignored stays ignored. SIGPIPE and SIGXFSZ are ignored,
// so that a write to a closed listing or past the file size limit fails
// and is reported.
void removeOnInterrupt();

}  // namespace host
