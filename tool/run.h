// The tool's run over every image of one D88 file.
#pragma once

#include <cstdio>

#include "d88/d88_image.h"

namespace tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;       // usage text, or the D88 file cannot be opened
constexpr int kExitNotWritten = 2;  // a folder or file could not be written

// Checks the command line, opens the D88 file with image and unpacks every
// image. Returns the exit status.
int runExtraction(int argc, char** argv, d88::D88Image& image);

}  // namespace tool
