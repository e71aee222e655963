// Tests that drive the tool's process directly (D88UNPACK_COMMAND, by
// default the one of this build): the pipe it reads from, and the moment it
// is killed.
//  - An endless stream of zeros is read only as far as the tool needs.
//  - Piped input cut anywhere gives exactly what the file cut there gives.
//  - A pipe of 1 MiB that is already full is copied through the tool's own
//    buffer (the sanitizer build catches a read past it).
//  - SIGKILL at random moments of a run with large files leaves every name
//    of an entry whole; only temporary names may be left besides.
//  - SIGTERM, SIGINT and SIGHUP at random moments of a run into pipes leave
//    only whole lines on both streams, whatever their length.
//  - SIGTERM from outside to the tool as PID 1 of a PID namespace (a
//    container started without an init) ends the run, leaving whole files.
//  - Runs at the same time into one folder replace each other's files
//    without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fixture/d88_builder.h"
#include "fixture/temp_folder.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::LayoutDisk;

namespace {

std::string command() {
  const char* set = std::getenv("D88UNPACK_COMMAND");
  return set != nullptr && *set != '\0' ? set : D88UNPACK_DEFAULT_COMMAND;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below root by relative path, with its bytes ("/" for a folder).
std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string rel = item.path().lexically_relative(root).generic_string();
    tree[rel] = item.is_directory() ? "/" : readAll(item.path());
  }
  return tree;
}

// In a child process: becomes the tool with these arguments, with the
// signal actions a shell would give it.
[[noreturn]] void execTool(const std::vector<std::string>& args) {
  std::string program = command();
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Starts the tool in folder with standard input from input (closed by the
// caller) and its output streams in folder/../out and folder/../err.
pid_t start(const fs::path& folder, int input, const std::vector<std::string>& args) {
  fs::create_directories(folder);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    int out = ::open("../out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open("../err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    execTool(args);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A process that writes bytes into the pipe's write end and ends; the
// caller's copy of that end is closed.
pid_t feed(int pipeEnds[2], const Bytes& bytes) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(pipeEnds[1], bytes.data() + done, bytes.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  return pid;
}

// True for the tool's temporary names: "." NAME "." six letters ".part",
// in any folder.
bool isTemporaryName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const std::string part = ".part";
  if (name.size() < 1 + 1 + 1 + 6 + part.size() || name[0] != '.' ||
      name.compare(name.size() - part.size(), part.size(), part) != 0) {
    return false;
  }
  std::size_t letters = name.size() - part.size() - 6;
  if (name[letters - 1] != '.') return false;
  for (std::size_t i = letters; i < letters + 6; ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '5'))) return false;
  }
  return true;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::map<std::string, std::string> tree;
};

Outcome finish(const fs::path& folder, pid_t pid) {
  Outcome o;
  o.status = waitFor(pid);
  o.out = readAll(folder / "../out");
  o.err = readAll(folder / "../err");
  o.tree = treeOf(folder);
  return o;
}

// The tool on /dev/stdin read from the file at path.
Outcome fromFile(const fs::path& folder, const std::string& path, const std::vector<std::string>& args) {
  int in = ::open(path.c_str(), O_RDONLY);
  pid_t pid = start(folder, in, args);
  ::close(in);
  return finish(folder, pid);
}

// The tool on /dev/stdin read from a pipe that bytes are fed into.
Outcome fromPipe(const fs::path& folder, const Bytes& bytes, const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  pid_t writer = feed(ends, bytes);
  pid_t pid = start(folder, ends[0], args);
  ::close(ends[0]);
  Outcome o = finish(folder, pid);
  waitFor(writer);
  return o;
}

TEST(PipedInput, EndlessZerosAreReadOnlyAsFarAsNeeded) {
  fixture::TempFolder scratch;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The smallest pipe, so that what the writer gets rid of is what the tool
  // read, give or take one page.
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  long capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  auto began = std::chrono::steady_clock::now();
  pid_t pid = start(scratch.path() / "run", ends[0], {"--list", "/dev/stdin"});
  ::close(ends[0]);
  ::signal(SIGPIPE, SIG_IGN);
  static const char zeros[512] = {};
  std::int64_t accepted = 0;
  for (;;) {
    ssize_t put = ::write(ends[1], zeros, sizeof zeros);
    if (put <= 0) break;
    accepted += put;
  }
  ::close(ends[1]);
  int status = waitFor(pid);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_LE(accepted, 8 * 1024 + capacity) << "bytes the tool took from the pipe";
  EXPECT_LT(seconds, 1.0);
  EXPECT_TRUE(treeOf(scratch.path() / "run").empty());
}

TEST(PipedInput, PipeCutAnywhereGivesWhatTheFileCutThereGives) {
  const Bytes sample = [] {
    std::ifstream in(D88UNPACK_SAMPLE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_GT(sample.size(), 10000u);
  fixture::TempFolder scratch;
  for (std::size_t cut = 0; cut <= sample.size(); cut += cut < 1024 ? 97 : 1499) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Bytes kept(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));
    fs::path base = scratch.path() / std::to_string(cut);
    fs::create_directories(base);
    fixture::writeFile((base / "cut.d88").string(), kept);
    Outcome file = fromFile(base / "file", (base / "cut.d88").string(), {"/dev/stdin"});
    Outcome pipe = fromPipe(base / "pipe", kept, {"/dev/stdin"});
    EXPECT_EQ(pipe.status, file.status);
    EXPECT_EQ(pipe.out, file.out);
    EXPECT_EQ(pipe.err, file.err);
    EXPECT_TRUE(pipe.tree == file.tree);
  }
}

TEST(PipedInput, FullPipeOfOneMebibyteIsCopiedThroughTheBuffer) {
  // A file of 800 clusters and a few small ones: just under 1 MiB in all.
  LayoutDisk disk("FULLPIPE");
  disk.file("BIG.BIN", 5, fixture::pattern(5, 800 * 1024));
  disk.file("SMALL.TXT", 810, fixture::text("small\r\n"));
  Bytes d88 = fixture::build(disk.endMarker().image());
  ASSERT_LE(d88.size(), 1u << 20);
  fixture::TempFolder scratch;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  if (::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) < (1 << 20)) {
    ::close(ends[0]);
    ::close(ends[1]);
    GTEST_SKIP() << "no pipe of 1 MiB here";
  }
  std::size_t done = 0;
  while (done < d88.size()) {
    ssize_t put = ::write(ends[1], d88.data() + done, d88.size() - done);
    ASSERT_GT(put, 0);
    done += static_cast<std::size_t>(put);
  }
  ::close(ends[1]);
  pid_t pid = start(scratch.path() / "pipe", ends[0], {"/dev/stdin"});
  ::close(ends[0]);
  Outcome pipe = finish(scratch.path() / "pipe", pid);
  fixture::writeFile((scratch.path() / "in.d88").string(), d88);
  Outcome file = fromFile(scratch.path() / "file", (scratch.path() / "in.d88").string(), {"/dev/stdin"});
  ASSERT_TRUE(WIFEXITED(pipe.status)) << pipe.err;
  EXPECT_EQ(WEXITSTATUS(pipe.status), 0) << pipe.err;
  EXPECT_EQ(pipe.status, file.status);
  EXPECT_EQ(pipe.out, file.out);
  EXPECT_EQ(pipe.err, file.err);
  EXPECT_TRUE(pipe.tree == file.tree);
  EXPECT_EQ(pipe.tree.size(), 3u);
}

TEST(Killed, SigkillAtRandomMomentsLeavesNoShortFileUnderAnEntrysName) {
  // Twelve disks of six files of 130 clusters each: about 9 MB to write.
  std::vector<fixture::Image> disks;
  for (int d = 0; d < 12; ++d) {
    LayoutDisk disk("KILL" + std::to_string(d));
    for (int f = 0; f < 6; ++f) {
      disk.file("BIG" + std::to_string(f) + ".BIN", 5 + f * 130,
                fixture::pattern(static_cast<std::uint32_t>(10 * d + f), 130 * 1024));
    }
    disks.push_back(disk.endMarker().image());
  }
  Bytes d88 = fixture::build(disks);
  fixture::TempFolder scratch;
  std::string input = (scratch.path() / "in.d88").string();
  fixture::writeFile(input, d88);
  // The whole run, for what each file must hold and how long a run takes.
  auto began = std::chrono::steady_clock::now();
  Outcome whole = fromFile(scratch.path() / "whole", input, {"/dev/stdin"});
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.err;
  ASSERT_EQ(whole.tree.size(), 84u);
  std::mt19937 random(20261225);
  int cutShort = 0;
  int leftTemporary = 0;
  // Rounds go on until 20 runs were really cut short (a busy machine can
  // make a run finish before its signal), 100 at most.
  int rounds = 0;
  for (int round = 0; round < 100 && cutShort < 20; ++round, ++rounds) {
    fs::path folder = scratch.path() / ("kill" + std::to_string(round));
    int in = ::open(input.c_str(), O_RDONLY);
    pid_t pid = start(folder, in, {"/dev/stdin"});
    ::close(in);
    // Anywhere in the run, from before its first file to its last ones.
    std::uniform_int_distribution<long> delay(0, took.count() * 2 / 3);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(pid, SIGKILL);
    int status = waitFor(pid);
    if (WIFSIGNALED(status)) ++cutShort;
    for (const auto& [path, bytes] : treeOf(folder)) {
      if (isTemporaryName(path)) {
        ++leftTemporary;
        continue;
      }
      // A numbered folder still under its temporary name holds the files of
      // its disk so far, under their names, the last one perhaps short.
      std::size_t slash = path.find('/');
      if (slash != std::string::npos && isTemporaryName(path.substr(0, slash))) {
        std::string number = path.substr(1, path.find('.', 1) - 1);
        auto expected = whole.tree.find(number + path.substr(slash));
        ASSERT_NE(expected, whole.tree.end()) << "round " << round << " made " << path;
        EXPECT_EQ(expected->second.compare(0, bytes.size(), bytes), 0) << "round " << round << ": " << path;
        ++leftTemporary;
        continue;
      }
      auto expected = whole.tree.find(path);
      ASSERT_NE(expected, whole.tree.end()) << "round " << round << " made " << path;
      EXPECT_TRUE(bytes == expected->second) << "round " << round << ": " << path << " is not whole ("
                                             << bytes.size() << " of " << expected->second.size() << " bytes)";
    }
  }
  // Enough rounds must really have been cut short for the test to mean much.
  EXPECT_GE(cutShort, 20);
  std::printf("%d of %d runs killed, %d files left under temporary names\n", cutShort, rounds, leftTemporary);
}

// The tool with its standard output and standard error into pipes that
// are read to their ends, signal sent after delay microseconds (never,
// when negative). The streams as read and the status.
Outcome intoPipes(const fs::path& folder, const std::string& input, const std::vector<std::string>& args, int signal,
                  long delay) {
  fs::create_directories(folder);
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input.c_str(), O_RDONLY);
    if (::chdir(folder.c_str()) != 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(126);
    }
    ::close(out[0]);
    ::close(err[0]);
    execTool(args);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  auto began = std::chrono::steady_clock::now();
  bool sent = delay < 0;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0) {
    int wait = -1;
    if (!sent) {
      long passed = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count());
      if (passed >= delay) {
        ::kill(pid, signal);
        sent = true;
      } else {
        wait = static_cast<int>((delay - passed) / 1000);
      }
    }
    if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP)) == 0) continue;
      char chunk[4096];
      ssize_t got = ::read(fds[k].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[k]->append(chunk, static_cast<std::size_t>(got));
      } else {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  o.status = waitFor(pid);
  return o;
}

// The lines of text; false when it does not end with a line end.
bool wholeLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// A line of the listing: blank, a disk's header ("[NAME] -> NNN"), or an
// entry (a name padded to 11 columns, "  TT SS SIZE:" and 4 to 8 digits).
bool isListingLine(const std::string& line) {
  auto hex = [&](std::size_t from, std::size_t count) {
    if (from + count > line.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
      if (std::isxdigit(static_cast<unsigned char>(line[i])) == 0 || std::isupper(static_cast<unsigned char>(line[i]))) {
        return false;
      }
    }
    return true;
  };
  if (line.empty()) return true;
  if (line[0] == '[') {
    std::size_t close = line.find("] -> ");
    return close != std::string::npos && line.size() == close + 8 &&
           std::all_of(line.end() - 3, line.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  std::size_t size = line.rfind(" SIZE:");
  if (size == std::string::npos || size < 11 + 7) return false;
  std::size_t digits = line.size() - size - 6;
  return digits >= 4 && digits <= 8 && hex(size + 6, digits) && line.compare(size - 7, 2, "  ") == 0 &&
         hex(size - 5, 2) && line[size - 3] == ' ' && hex(size - 2, 2);
}

TEST(Killed, SignalsAtRandomMomentsLeaveOnlyWholeLines) {
  // 64 disks of 48 entries, half of the entries of the last 16 disks
  // unreadable (a message each, which writes out the listing before it),
  // and a pattern longer than a pipe takes at once that picks nothing: a
  // listing of some 3,000 lines, 80 KB of it before the first message, 384
  // messages, and lines of the JSON listing and of standard error longer
  // than PIPE_BUF.
  std::vector<fixture::Image> disks;
  for (int d = 0; d < 64; ++d) {
    LayoutDisk disk("LINES" + std::to_string(d));
    for (int f = 0; f < 48; ++f) {
      std::string name = "F" + std::to_string(f) + ".BIN";
      if (f % 2 == 0 || d < 48) {
        disk.file(name, 5 + f, fixture::pattern(static_cast<std::uint32_t>(d * 48 + f), 1024));
      } else {
        disk.entry(name, 300 + f, 300 + f);
      }
    }
    disks.push_back(disk.image());
  }
  fixture::TempFolder scratch;
  std::string input = (scratch.path() / "in.d88").string();
  fixture::writeFile(input, fixture::build(disks));
  const std::string longPattern = std::string(6000, 'Z') + "*";
  const std::vector<std::string> plain = {"--list", "--name", "*", "--name", longPattern, "/dev/stdin"};
  std::vector<std::string> json = plain;
  json.insert(json.begin(), "--json");
  std::mt19937 random(20270104);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (const auto& args : {plain, json}) {
    bool isJson = args[0] == "--json";
    SCOPED_TRACE(isJson ? "--json" : "listing");
    Outcome whole = intoPipes(scratch.path() / "whole", input, args, 0, -1);
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 3) << whole.status;
    // How long a run takes, as the median of a few.
    std::vector<long> runs;
    for (int k = 0; k < 5; ++k) {
      auto began = std::chrono::steady_clock::now();
      intoPipes(scratch.path() / "timed", input, args, 0, -1);
      runs.push_back(static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count()));
    }
    std::sort(runs.begin(), runs.end());
    std::uniform_int_distribution<long> delay(0, runs[2]);
    int cut = 0;
    int rounds = 0;
    for (; rounds < 400 && cut < 60; ++rounds) {
      int signal = signals[rounds % 3];
      Outcome o = intoPipes(scratch.path() / "cut", input, args, signal, delay(random));
      std::string where = "round " + std::to_string(rounds) + ", signal " + std::to_string(signal);
      if (WIFSIGNALED(o.status)) {
        ++cut;
        EXPECT_EQ(WTERMSIG(o.status), signal) << where;
      } else {
        ASSERT_TRUE(WIFEXITED(o.status)) << where;
        // A run that ended before the signal came, or by it as PID 1 does.
        EXPECT_TRUE(WEXITSTATUS(o.status) == 3 || WEXITSTATUS(o.status) == 128 + signal) << where;
      }
      std::vector<std::string> lines;
      ASSERT_TRUE(wholeLines(o.out, lines)) << where << ": standard output ends inside a line";
      for (const std::string& line : lines) {
        if (isJson) {
          EXPECT_TRUE(nlohmann::json::accept(line)) << where << ": " << line.substr(0, 200);
        } else {
          EXPECT_TRUE(isListingLine(line)) << where << ": " << line.substr(0, 200);
        }
      }
      EXPECT_EQ(whole.out.compare(0, o.out.size(), o.out), 0) << where << ": standard output is no start of the whole";
      ASSERT_TRUE(wholeLines(o.err, lines)) << where << ": standard error ends inside a line";
      for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("d88unpack: ", 0), 0u) << where << ": " << line.substr(0, 200);
      }
      EXPECT_EQ(whole.err.compare(0, o.err.size(), o.err), 0) << where << ": standard error is no start of the whole";
      // A JSON listing cut by the signal ends before its summary, or (when
      // the signal came after it was written) with it.
      if (isJson && WIFSIGNALED(o.status)) {
        std::size_t summary = o.out.find("{\"summary\"");
        EXPECT_TRUE(summary == std::string::npos || o.out == whole.out) << where;
      }
      if (HasFailure()) break;
    }
    EXPECT_GE(cut, 60) << "runs cut short by a signal, of " << rounds;
    std::printf("%s: %d of %d runs cut by a signal\n", isJson ? "--json" : "listing", cut, rounds);
  }
}

// The first process found whose parent is parent, or 0.
pid_t childOf(pid_t parent) {
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator("/proc", ignored)) {
    std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(item.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) {
        if (std::stol(line.substr(5)) == parent) return static_cast<pid_t>(std::stol(name));
        break;
      }
    }
  }
  return 0;
}

TEST(Killed, TermToPidOneEndsTheRunLeavingWholeFiles) {
  if (std::system("unshare --user --map-root-user --pid --fork true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no PID namespace of its own can be made here (unshare --user --map-root-user --pid --fork fails)";
  }
  // 64 disks of 20 files: a listing of some 40 KB, into a pipe that nobody
  // reads, so that the run waits in the middle until the signal comes.
  std::vector<fixture::Image> disks;
  for (int d = 0; d < 64; ++d) {
    LayoutDisk disk("PID1-" + std::to_string(d));
    for (int f = 0; f < 20; ++f) {
      disk.file("FILE" + std::to_string(f) + ".BIN", 5 + f, fixture::pattern(static_cast<std::uint32_t>(100 * d + f), 1024));
    }
    disks.push_back(disk.endMarker().image());
  }
  fixture::TempFolder scratch;
  std::string input = (scratch.path() / "in.d88").string();
  fixture::writeFile(input, fixture::build(disks));
  Outcome whole = fromFile(scratch.path() / "whole", input, {"/dev/stdin"});
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.err;

  int listing[2];
  ASSERT_EQ(::pipe(listing), 0);
  ::fcntl(listing[1], F_SETPIPE_SZ, 4096);
  fs::path folder = scratch.path() / "pid1";
  fs::create_directories(folder);
  pid_t runner = ::fork();
  if (runner == 0) {
    ::close(listing[0]);
    int in = ::open(input.c_str(), O_RDONLY);
    int err = ::open((scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(folder.c_str()) != 0 || in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(listing[1], 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    std::string program = command();
    const char* argv[] = {"unshare", "--user", "--map-root-user", "--pid", "--fork", program.c_str(), "-", nullptr};
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(listing[1]);
  // The first disk's folder in place: the run is under way, and soon waits
  // on its listing.
  pid_t tool = 0;
  for (int wait = 0; wait < 1000 && (tool == 0 || !fs::exists(folder / "000")); ++wait) {
    ::usleep(10000);
    if (tool == 0) tool = childOf(runner);
  }
  ASSERT_NE(tool, 0) << "the tool under unshare was not found";
  ASSERT_TRUE(fs::exists(folder / "000")) << readAll(scratch.path() / "err");
  ::usleep(100000);
  ASSERT_EQ(::kill(tool, SIGTERM), 0);
  // Ended by the signal, the run no longer waits for its listing to be read.
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 500 && ended == 0; ++wait) {
    ended = ::waitpid(runner, &status, WNOHANG);
    if (ended == 0) ::usleep(10000);
  }
  EXPECT_NE(ended, 0) << "the run went on after SIGTERM";
  // Whatever happened, the listing is read to its end now.
  char sink[4096];
  while (::read(listing[0], sink, sizeof sink) > 0) {
  }
  ::close(listing[0]);
  if (ended == 0) status = waitFor(runner);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << readAll(scratch.path() / "err");
  std::map<std::string, std::string> tree = treeOf(folder);
  for (const auto& [path, bytes] : tree) {
    EXPECT_FALSE(isTemporaryName(path)) << path;
    auto expected = whole.tree.find(path);
    ASSERT_NE(expected, whole.tree.end()) << "made " << path;
    EXPECT_TRUE(bytes == expected->second) << path << " is not whole (" << bytes.size() << " of "
                                           << expected->second.size() << " bytes)";
  }
  for (int f = 0; f < 20; ++f) EXPECT_EQ(tree.count("000/FILE" + std::to_string(f) + ".BIN"), 1u) << f;
  // The run really was cut short.
  EXPECT_LT(tree.size(), whole.tree.size());
}

// Four runs at a time into one folder, on a disk whose names never repeat:
// whatever one run finds in a new file's way is another run's, and is
// replaced without a word, however the runs interleave and whatever inode
// numbers the file system hands out again. In numbered folders (a run
// that makes a folder first has it to itself until it is put in place,
// the others write into it as into any folder that exists) and with -d.
TEST(ConcurrentRuns, RunsIntoOneFolderSayNothingOfEachOther) {
  std::vector<fixture::Image> disks;
  std::map<std::string, Bytes> content;
  for (int d = 0; d < 4; ++d) {
    LayoutDisk disk("RACE" + std::to_string(d));
    for (int f = 0; f < 12; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.BIN", 12 * d + f);
      content[name] = fixture::pattern(static_cast<std::uint32_t>(12 * d + f), 1024);
      disk.file(name, 5 + f, content[name]);
    }
    disks.push_back(disk.endMarker().image());
  }
  fixture::TempFolder scratch;
  std::string input = (scratch.path() / "in.d88").string();
  fixture::writeFile(input, fixture::build(disks));
  constexpr int kRuns = 4;
  for (bool switchD : {false, true}) {
    for (int round = 0; round < 40; ++round) {
      std::string mode = switchD ? "-d" : "numbered";
      fs::path base = scratch.path() / mode / std::to_string(round);
      fs::path shared = base / "shared";
      std::vector<std::string> args{"--output", shared.string(), input};
      if (switchD) args.push_back("-d");
      int in = ::open("/dev/null", O_RDONLY);
      std::vector<pid_t> runs;
      for (int k = 0; k < kRuns; ++k) runs.push_back(start(base / std::to_string(k) / "run", in, args));
      ::close(in);
      for (int k = 0; k < kRuns; ++k) {
        int status = waitFor(runs[static_cast<std::size_t>(k)]);
        fs::path run = base / std::to_string(k);
        std::string err = readAll(run / "err");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && err.empty())
            << mode << ", round " << round << ", run " << k << ": status " << status << "\n" << err;
      }
      // Every file whole under its name, and nothing else left.
      std::map<std::string, std::string> tree = treeOf(shared);
      std::size_t files = 0;
      for (const auto& [path, bytes] : tree) {
        if (bytes == "/") continue;
        ++files;
        auto expected = content.find(path.substr(path.rfind('/') + 1));
        ASSERT_NE(expected, content.end()) << mode << ", round " << round << " left " << path;
        EXPECT_TRUE(bytes == std::string(expected->second.begin(), expected->second.end())) << path;
      }
      EXPECT_EQ(files, content.size()) << mode << ", round " << round;
    }
  }
}

}  // namespace
