/*
 * The events of one image mark an array of clusters, which becomes a single JSON line when the
 * image ends. A listed entry sets its slot's bit on the clusters it takes; a later write event for
 * that slot adds the bytes and marks what did not arrive. That order matters, since the write
 * event finds its clusters through the first cluster stored by the entry. The line is built in a
 * fixed buffer and handed to the sink whole.
 */
#include "tool/map_listing.h"

#include "tool/json_string.h"

#include <cstring>

namespace tool {

namespace {

constexpr std::int32_t kDirectoryClusters = diskfs::kClustersPerTrack;  // track 0
constexpr std::int32_t kLastTrack = diskfs::kMaxClusters / diskfs::kClustersPerTrack - 1;

// Taking away 1 and masking clears the lowest set bit, so one owner leaves 0: 8 & 7 is 0, but 10 &
// 9 is 8, two owners.
bool oneSlotOnly(std::uint64_t owners) { return owners != 0 && (owners & (owners - 1)) == 0; }

}  // namespace

void MapListing::start(Sink sink, void* context) {
  sink_ = sink;
  context_ = context;
  inImage_ = false;
}

void MapListing::imageBegins(const ImageBegins& image) {
  inImage_ = true;
  number_ = image.number;
  directory_ = image.directory.state;
  lastTrack_ = image.lastTrack;
  lastOwned_ = -1;
  withFile_ = 0;
  fileBytes_ = 0;
  std::memset(cells_, 0, sizeof cells_);
}

void MapListing::entry(const diskfs::DiskEntry& entry) {
  if (!inImage_ || entry.slot < 0 || entry.slot >= diskfs::kDirectoryEntries) return;
  // Stored before the early returns below, because this array is not cleared between images and
  // would otherwise keep an older image's value.
  firstOf_[entry.slot] = entry.first;
  diskfs::EntryExtent extent = diskfs::extentOf(entry);
  if (extent.lastBeforeFirst) return;
  std::uint64_t bit = std::uint64_t{1} << entry.slot;
  // The sum is made in 64 bits so that a large first cluster cannot overflow it. An entry at 818
  // with 5 clusters ends at 823, cut to 820, and owns 818 and 819.
  std::int64_t end = static_cast<std::int64_t>(entry.first) + extent.clusters;
  if (end > diskfs::kMaxClusters) end = diskfs::kMaxClusters;
  if (end <= entry.first) return;
  for (std::int64_t c = entry.first; c < end; ++c) cells_[c].owners |= bit;
  if (end - 1 > lastOwned_) lastOwned_ = static_cast<std::int32_t>(end - 1);
}

void MapListing::entryWritten(const EntryWritten& written) {
  if (!inImage_ || written.slot < 0 || written.slot >= diskfs::kDirectoryEntries) return;
  withFile_ |= std::uint64_t{1} << written.slot;
  // Clusters that did not arrive whole count in full here too.
  fileBytes_ += static_cast<std::int64_t>(written.clusters) * diskfs::kClusterSize;
  std::int64_t first = firstOf_[written.slot];
  for (std::int32_t k = 0; k < written.clusters && first + k < diskfs::kMaxClusters; ++k) {
    if (!diskfs::arrivedWhole(written.arrived[k])) cells_[first + k].missing = true;
  }
}

void MapListing::imageEnds(bool picked) {
  if (!inImage_) return;
  inImage_ = false;
  if (!picked && directory_ == diskfs::DirectoryState::Read) return;
  writeImage();
}

// After a finished image this does nothing, as the flag is already down; an image still open is
// written whatever its directory state.
void MapListing::summary(int) { imageEnds(true); }

void MapListing::put(const char* bytes, std::size_t length) {
  // The line's size holds the longest image; nothing is ever cut.
  if (length > kLineSize - used_) length = kLineSize - used_;
  std::memcpy(line_ + used_, bytes, length);
  used_ += length;
}

void MapListing::putText(const char* text) { put(text, std::strlen(text)); }

void MapListing::putNumber(std::int64_t value) {
  Decimal d(value);
  put(d.text(), d.length());
}

void MapListing::writeImage() {
  std::int32_t lastTrack = lastTrack_ > 0 ? lastTrack_ : 0;
  if (lastOwned_ >= 0 && diskfs::placeOf(lastOwned_).track > lastTrack) lastTrack = diskfs::placeOf(lastOwned_).track;
  if (lastTrack > kLastTrack) lastTrack = kLastTrack;
  // At five clusters a track, a last track of 2 gives 15 cells, 0 to 14.
  std::int32_t clusters = (lastTrack + 1) * diskfs::kClustersPerTrack;

  used_ = 0;
  putText("{\"image\":");
  putNumber(number_);
  putText(",\"file_bytes\":");
  putNumber(fileBytes_);
  putText(",\"cells\":[");
  for (std::int32_t c = 0; c < clusters; ++c) {
    const Cell& cell = cells_[c];
    const char* state = "free";
    // The order of the tests decides: a shared cluster that did not arrive is "missing", and one
    // on track 0 stays "directory", while the slots listed after it still show every owner.
    if (c < kDirectoryClusters) {
      state = "directory";
    } else if (cell.missing) {
      state = "missing";
    } else if (cell.owners != 0 && !oneSlotOnly(cell.owners)) {
      state = "shared";
    } else if (cell.owners != 0 && (cell.owners & withFile_) == 0) {
      state = "unread";
    } else if (cell.owners != 0) {
      state = "owned";
    }
    diskfs::ClusterPlace place = diskfs::placeOf(c);
    if (c > 0) put(",", 1);
    put("[", 1);
    putNumber(c);
    put(",", 1);
    putNumber(place.track);
    put(",", 1);
    putNumber(place.r);
    put(",\"", 2);
    putText(state);
    put("\",[", 3);
    bool firstSlot = true;
    for (std::int32_t s = 0; s < diskfs::kDirectoryEntries; ++s) {
      if ((cell.owners >> s & 1) == 0) continue;
      if (!firstSlot) put(",", 1);
      firstSlot = false;
      putNumber(s);
    }
    put("]]", 2);
  }
  put("]}\n", 3);
  // The next image overwrites this buffer, so the sink has to use or copy the bytes during the
  // call.
  if (sink_ != nullptr) sink_(context_, line_, used_);
}

}  // namespace tool
