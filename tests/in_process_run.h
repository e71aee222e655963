// A run of the whole tool inside the test's process, as main() makes it,
// its standard output and error caught in temporary files.
#pragma once

#include <string>
#include <vector>

#include "tool/run_storage.h"

namespace tests {

struct RunOutput {
  int status;
  std::string listing, errors;
};

// Runs "d88unpack ARGUMENTS..." with storage and one reader kept for every
// run (both are large, and made once, as in the tool).
RunOutput runInProcess(tool::RunStorage& storage, std::vector<std::string> arguments);

}  // namespace tests
