// The page's host: what the tool's host calls (host.h) reach in a browser's
// worker, or in Node running the page's core. The page gives the run its
// one input file, read in place at positions, and takes every file written
// and every line of the standard streams as they come: nothing is kept
// here but the names written in the run, so that a run in memory says what
// it replaces as a run on disk does. Internal to the page's host and its
// glue; the tool sees only host.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace host {

// The page's side of the host, as functions of one context.
struct WebIo {
  void* context;
  // The input's length in bytes, or -1 when there is none.
  std::int64_t (*inputLength)(void* context);
  // Reads up to length bytes of the input at offset into dest (both within
  // the input): how many were read, or -1 when the read failed.
  std::int64_t (*readInput)(void* context, std::int64_t offset, void* dest, std::int64_t length);
  // Whole lines for standard output (stream 1) or standard error (2).
  void (*output)(void* context, int stream, const char* bytes, std::size_t length);
  // A whole file of the run under its path from the run's start ("000/A.TXT",
  // "A.TXT" with -d): 0, or the host's reason why it cannot be held. A
  // later file of the same path replaces it.
  ErrorCode (*fileWritten)(void* context, const char* path, const void* bytes, std::size_t length);
};

// Sets the page's side for the runs to come, and starts the host afresh:
// no file or folder written yet, the current folder the run's start.
void startWebHost(const WebIo& io);

// The most names that one run writes or makes: every entry of 64 images,
// their folders, and room to spare for the folders of --output.
constexpr int kWebMaxNames = 64 * 48 + 64 + 64;
// The longest path from the run's start that the page's host holds.
constexpr std::size_t kWebMaxPath = 256;

}  // namespace host
