#include <cstdio>

#include "d88/d88_image.h"
#include "host/host.h"
#include "tool/run.h"

namespace {

// The one reader of the process and the run's storage, alive from start to
// end.
d88::D88Image image;
tool::RunStorage storage;

}  // namespace

int main(int argc, char** argv) {
  host::guardStandardStreams();
  host::removeOnInterrupt();
  host::Arguments arguments = host::commandLine(argc, argv);
  int status = tool::runExtraction(arguments.count, arguments.values, image, storage);
  image.close();
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
