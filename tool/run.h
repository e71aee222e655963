// The tool's run over every image of one D88 file.
#pragma once

#include "d88/d88_image.h"
#include "tool/report.h"

namespace tool {

// Checks the command line, opens the D88 file with image and unpacks every
// image. Returns the exit status (see tool/report.h).
int runExtraction(int argc, char** argv, d88::D88Image& image);

}  // namespace tool
