// The page's core: the tool's run, as the command line runs it, over the
// page's host (host/web_io.h), with the disk map beside the listing. The
// page's side is JavaScript (page_host_library.js): the worker in the
// browser, or Node for the benchmark. One reader and one run's storage,
// made once, serve every run.
#include <cstdint>
#include <cstdio>

#include <emscripten/emscripten.h>

#include "d88/d88_image.h"
#include "host/web_io.h"
#include "tool/map_listing.h"
#include "tool/run.h"

extern "C" {
// The page's side, in page_host_library.js. Offsets and lengths go as
// doubles: JavaScript numbers hold every length of a file exactly.
double d88page_input_length();
double d88page_read_input(double offset, void* dest, double length);
void d88page_output(int stream, const char* bytes, std::size_t length);
int d88page_file_written(const char* path, const void* bytes, std::size_t length);
void d88page_map_line(const char* bytes, std::size_t length);
}

namespace {

d88::D88Image image;
tool::RunStorage storage;
tool::MapListing map;

std::int64_t inputLength(void*) { return static_cast<std::int64_t>(d88page_input_length()); }

std::int64_t readInput(void*, std::int64_t offset, void* dest, std::int64_t length) {
  return static_cast<std::int64_t>(
      d88page_read_input(static_cast<double>(offset), dest, static_cast<double>(length)));
}

void output(void*, int stream, const char* bytes, std::size_t length) { d88page_output(stream, bytes, length); }

host::ErrorCode fileWritten(void*, const char* path, const void* bytes, std::size_t length) {
  return d88page_file_written(path, bytes, length);
}

void mapLine(void*, const char* bytes, std::size_t length) { d88page_map_line(bytes, length); }

}  // namespace

// Runs the tool with that command line: its exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int d88page_run(int argc, char** argv) {
  host::startWebHost(host::WebIo{nullptr, inputLength, readInput, output, fileWritten});
  map.start(mapLine, nullptr);
  storage.watcher = &map;
  int status = tool::runExtraction(argc, argv, image, storage);
  image.close();
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
