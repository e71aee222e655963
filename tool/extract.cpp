#include "tool/extract.h"

#include <cstring>

#include "host/host.h"

namespace tool {

namespace {

// One buffer for the whole run: a file is read whole before its host file
// is created, so a file that cannot be read leaves no trace.
std::uint8_t extractionBuffer[kExtractionBufferSize];

}  // namespace

ExtractResult extractFile(d88::D88Image& image, const char* name, std::int32_t t, std::int32_t c,
                          std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t size,
                          const OutputFolder& folder) {
  if (!folder.usable || size <= 0) return ExtractResult::Skipped;
  std::int32_t length = size < kExtractionBufferSize ? size : kExtractionBufferSize;
  // Bytes that no sector delivers stay zero: never stale bytes of an
  // earlier file.
  std::memset(extractionBuffer, 0, static_cast<std::size_t>(length));
  if (image.readRun(t, c, h, r, n, extractionBuffer, length) == 0) return ExtractResult::Skipped;
  if (!host::isPlainFileName(name)) return ExtractResult::Skipped;
  host::ErrorCode error =
      host::writeWholeFile(name, extractionBuffer, static_cast<std::size_t>(length));
  if (error != 0) {
    std::fprintf(folder.errors, "d88unpack: cannot write %s%s%s: %s\n", folder.name,
                 folder.name[0] != '\0' ? "/" : "", name, host::errorText(error));
    return ExtractResult::Failed;
  }
  return ExtractResult::Written;
}

}  // namespace tool
