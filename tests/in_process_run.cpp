/*
 * Builds an argv from the given strings, passes it to the extraction entry point with two
 * temporary streams, and reads both streams back into the result once the image is closed.
 */
#include "in_process_run.h"

#include <cstdio>

#include "d88/d88_image.h"
#include "tool/run.h"

namespace tests {

namespace {

std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  return text;
}

}  // namespace

RunOutput runInProcess(tool::RunStorage& storage, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  static char program[] = "d88unpack";
  argv.push_back(program);
  for (std::string& a : arguments) argv.push_back(a.data());
  // The closing null is left out of the count passed below: two arguments give a count of 3.
  argv.push_back(nullptr);
  std::FILE* listing = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  static d88::D88Image image;
  RunOutput out;
  out.status = tool::runExtraction(static_cast<int>(argv.size() - 1), argv.data(), image, storage, listing, errors);
  image.close();
  out.listing = contents(listing);
  out.errors = contents(errors);
  std::fclose(listing);
  std::fclose(errors);
  return out;
}

}  // namespace tests
