// The tool's run over every image of one D88 file.
#pragma once

#include <cstdio>

#include "d88/d88_image.h"
#include "tool/report.h"
#include "tool/run_storage.h"

namespace tool {

// Checks the command line, opens the D88 file with image and unpacks every
// image, the listing to listing and messages to errors, keeping what it
// needs in storage. Returns the exit status (see tool/report.h).
int runExtraction(int argc, char** argv, d88::D88Image& image, RunStorage& storage, std::FILE* listing = stdout,
                  std::FILE* errors = stderr);

}  // namespace tool
