#include "d88/d88_image.h"

#include <cstring>

namespace d88 {

namespace {

constexpr std::int64_t kLargestStart = 0x7FFFFFFF;

// No read ever reaches past this position: the start of the last image,
// a track offset, and a walk of the longest track, 65,535 records of the
// largest size, then the data of one more.
constexpr std::int64_t kLargestRecord = 16 + 0xFFFF;
constexpr std::int64_t kFurthestByte = kLargestStart + 0x7FFFFFFF + 0x10000 * kLargestRecord;

std::uint32_t le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}

// Fields are stored unsigned; the reader holds them as signed 32-bit values,
// so 0x80000000 and above become negative, as two's complement says.
std::int32_t asSigned(std::uint32_t value) {
  return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                              : -static_cast<std::int32_t>(~value) - 1;
}

}  // namespace

bool D88Image::open(const char* path) {
  close();
  if (!file_.open(path, kFurthestByte)) return false;
  std::uint8_t header[kHeaderSize];
  std::int64_t position = 0;
  while (imageCount_ < kMaxImages) {
    imageOffsets_[imageCount_] = static_cast<std::int32_t>(position);
    if (file_.read(position, header, kHeaderSize) < kHeaderSize) break;
    ++imageCount_;
    // The next image starts where this one's disk size says; a start that
    // would fall outside 0 .. 2^31 - 1 ends the chain.
    position += asSigned(le32(header + 0x1C));
    if (position < 0 || position > kLargestStart) break;
  }
  if (imageCount_ == kMaxImages && position >= 0 && position <= kLargestStart) {
    moreImages_ = file_.read(position, header, kHeaderSize) == kHeaderSize;
  }
  return true;
}

bool D88Image::close() {
  file_.close();
  imageCount_ = 0;
  moreImages_ = false;
  mediaType_ = -1;
  return true;
}

std::int32_t D88Image::imageOffset(std::int32_t index) const {
  return index >= 0 && index < imageCount_ ? imageOffsets_[index] : 0;
}

void D88Image::forgetSelection() {
  imageBase_ = -1;
  mediaType_ = -1;
  diskSize_ = 0;
  diskName_[0] = '\0';
}

bool D88Image::selectImage(std::int32_t index) {
  if (!file_.isOpen()) return false;
  forgetSelection();
  if (index < 0 || index >= imageCount_) return false;
  std::uint8_t header[kHeaderSize] = {};
  std::int64_t base = imageOffsets_[index];
  file_.read(base, header, kHeaderSize);
  imageBase_ = imageOffsets_[index];
  for (std::int32_t t = 0; t < kTrackCount; ++t) {
    trackOffsets_[t] = asSigned(le32(header + 0x20 + 4 * t));
  }
  mediaType_ = header[0x1B];
  diskSize_ = asSigned(le32(header + 0x1C));
  std::memcpy(diskName_, header, 16);
  diskName_[16] = '\0';
  return true;
}

void D88Image::setSectorRange(std::int32_t firstSector, std::int32_t lastSector) {
  firstSector_ = firstSector;
  lastSector_ = lastSector;
}

std::int64_t D88Image::locateTrack(std::int32_t track) const {
  if (!file_.isOpen() || track < 0 || track >= kTrackCount) return -1;
  std::int32_t offset = trackOffsets_[track];
  if (offset == 0 || offset > diskSize_) return -1;
  std::int64_t pos = static_cast<std::int64_t>(imageBase_) + offset;
  return pos < 0 ? -1 : pos;
}

bool D88Image::readHeader(std::int64_t pos, SectorHeader& header) {
  // A header inside the block already read is looked at where it lies.
  std::uint8_t copy[kSectorHeaderSize];
  const std::uint8_t* raw = file_.peek(pos, kSectorHeaderSize);
  if (raw == nullptr) {
    if (file_.read(pos, copy, kSectorHeaderSize) < kSectorHeaderSize) return false;
    raw = copy;
  }
  std::memcpy(header.id, raw, 4);
  header.count = static_cast<std::int32_t>(le16(raw + 0x04));
  header.dataLength = static_cast<std::int32_t>(le16(raw + 0x0E));
  return true;
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                  std::int32_t maxLength, std::int32_t* arrived) {
  if (arrived != nullptr) *arrived = 0;
  std::int64_t pos = locateTrack(track);
  if (pos < 0) return 0;
  if (maxLength < 0) maxLength = 0;
  SectorHeader header;
  // Only a record whose place equals its own count field ends the walk, so
  // on a huge file the walk may outlast any 32-bit count: i is 64-bit.
  for (std::int64_t i = 0;; ++i) {
    if (!readHeader(pos, header)) return 0;
    if (header.count == 0) return 0;
    pos += kSectorHeaderSize;
    if (header.id[0] == c && header.id[1] == h && header.id[2] == r && header.id[3] == n) {
      std::int32_t k = header.dataLength < maxLength ? header.dataLength : maxLength;
      // The count is what was asked for, not what arrived: a record cut
      // short by the end of the file leaves the rest of dest as it was.
      std::int64_t got = file_.read(pos, dest, k);
      if (arrived != nullptr) *arrived = static_cast<std::int32_t>(got);
      return k;
    }
    pos += header.dataLength;
    if (i == header.count - 1) return 0;
  }
}

std::int32_t D88Image::readRun(std::int32_t track, std::int32_t c, std::int32_t h,
                               std::int32_t r, std::int32_t n, std::uint8_t* dest,
                               std::int32_t length, std::int32_t* arrived) {
  // 128 << n must stay a positive 32-bit value.
  if (length <= 0 || n < 0 || n > 23) return 0;
  std::int32_t total = 0;
  std::int32_t piece = 128 << n;
  while (total < length) {
    if (piece > length - total) piece = length - total;
    std::int32_t* pieceArrived = arrived != nullptr ? arrived++ : nullptr;
    std::int32_t got = readSector(track, c, h, r, n, dest + total, piece, pieceArrived);
    if (got < piece) return total;
    total += piece;
    // The run's sector ID keeps counting in full integers: an r beyond 255
    // simply matches no record, it never wraps around to a small number.
    if (r == lastSector_) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector_;
    } else {
      ++r;
    }
  }
  return total;
}

std::int32_t D88Image::listSectorIds(std::int32_t track, std::uint8_t* dest,
                                     std::int32_t maxBytes) {
  std::int64_t pos = locateTrack(track);
  if (pos < 0) return 0;
  std::int32_t written = 0;
  SectorHeader header;
  for (std::int32_t i = 0; 4 * (static_cast<std::int64_t>(i) + 1) <= maxBytes; ++i) {
    if (!readHeader(pos, header)) break;
    std::memcpy(dest + 4 * i, header.id, 4);
    written += 4;
    pos += kSectorHeaderSize + header.dataLength;
    if (i == header.count - 1) break;
  }
  return written;
}

}  // namespace d88
