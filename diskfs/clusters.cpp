#include "diskfs/clusters.h"

#include <cstring>

namespace diskfs {

EntryExtent extentOf(const DiskEntry& entry) {
  EntryExtent extent{entry.slot, entry.size <= 0, 0, 0, false};
  if (extent.lastBeforeFirst) return extent;
  extent.declared = entry.size / kClusterSize;
  extent.clusters = extent.declared < kMaxClusters ? extent.declared : kMaxClusters;
  extent.cut = extent.declared > kMaxClusters;
  return extent;
}

ClusterRead readClusters(d88::D88Image& image, const DiskEntry& entry, std::int32_t count, ExtractionBuffer& buffer,
                         bool copies) {
  if (count > kMaxClusters) count = kMaxClusters;
  ClusterRead result{entry.slot, true, 0, count};
  ClusterPlace at = placeOf(entry.first);
  std::int32_t done = 0;
  while (done < count) {
    std::int32_t got = image.readRun(at.track, at.c, at.h, at.r, kClusterSizeCode,
                                     copies ? buffer.bytes + done * kClusterSize : nullptr,
                                     (count - done) * kClusterSize, buffer.arrived + done);
    if (done == 0 && got == 0) {
      result.firstReadable = false;
      return result;
    }
    // The clusters read whole, and the one at which the run stopped, whose
    // bytes that arrived have landed in their place.
    std::int32_t passed = got / kClusterSize + 1;
    for (std::int32_t k = 0; k < passed && done + k < count; ++k) stepOn(at);
    done += passed;
  }
  for (std::int32_t k = 0; k < count; ++k) {
    if (arrivedWhole(buffer.arrived[k])) ++result.whole;
  }
  if (!copies) return result;
  // Only the bytes that no sector delivered are cleared: the rest of the
  // buffer has just been written, and clearing all of it first would cost
  // as much again.
  for (std::int32_t k = 0; k < count; ++k) {
    std::int32_t got = buffer.arrived[k] > 0 ? buffer.arrived[k] : 0;
    if (got < kClusterSize) {
      std::memset(buffer.bytes + k * kClusterSize + got, 0, static_cast<std::size_t>(kClusterSize - got));
    }
  }
  return result;
}

}  // namespace diskfs
