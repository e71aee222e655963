// Copying one file of the selected image out to a host file.
#pragma once

#include <cstdint>

#include "d88/d88_image.h"
#include "diskfs/disk_fs.h"
#include "tool/report.h"
#include "tool/run_storage.h"
#include "tool/written_files.h"

namespace tool {

// Where the files of one image go.
struct OutputFolder {
  const char* name;    // the folder's name in messages; "" when files go to the working folder
  const char* number;  // the image's number in three digits, for messages about the image
  bool usable;         // false when the folder could not be made or entered
  bool writes;         // false for a run that only lists: files are read and checked, not written
  bool utf8 = false;   // --utf8: host files get their names decoded from Shift_JIS, as UTF-8
  // The files this run has written, to tell when one replaces another;
  // nullptr keeps no account.
  WrittenFiles* written = nullptr;
  // The --output path ("" for none), which a run that only lists does not
  // enter: it looks there for the D88 file in the way of a name.
  const char* output = "";
  // The image's number, for the problems of its entries.
  std::int32_t image = 0;
};

enum class ExtractResult {
  Written,  // a host file holds the entry (or would, in a run that only lists)
  Skipped,  // nothing to write: the entry is damaged, its name is no plain file name, or no folder
  Failed,   // the host file could not be written
};

// Reads the clusters of one directory entry into the storage's buffer and
// writes them to a host file of the entry's name in the current folder.
// Clusters past a missing or short one are read all the same; an entry
// whose name is refused reads only its first cluster. Says on report what
// did not come out whole, what could not be written, and which earlier
// file of the run the new one replaces.
ExtractResult extractFile(d88::D88Image& image, const diskfs::DiskEntry& entry, const OutputFolder& folder,
                          RunStorage& storage, Report& report);

}  // namespace tool
