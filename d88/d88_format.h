// The layout of a D88 file, named once: where each field of an image
// header and of a record (sector) header lies, and the one decoding of
// each. The reader, the chain of images, the selection of an image and the
// pass over all tracks read headers only through these.
//
// Every multi-byte field is an unsigned little-endian integer, assembled
// byte by byte so that the host's byte order does not matter.
#pragma once

#include <cstdint>
#include <cstring>

namespace d88 {

// ---------------------------------------------------------------------------
// The image header: 688 bytes at the start of every image.

constexpr std::int32_t kImageHeaderSize = 0x2B0;
// Tracks 0 to 163 (track = 2 * C + H).
constexpr std::int32_t kImageTrackCount = 164;

// 16 bytes: the disk's name, up to its first zero byte.
constexpr std::int32_t kDiskNameAt = 0x00;
constexpr std::int32_t kDiskNameSize = 16;
// 0x10 holds the name's 17th byte and 0x11 to 0x19 are reserved; neither is
// read.
// 1 byte: the write-protect flag. Not read: an unpacked file is written
// whatever it says.
constexpr std::int32_t kWriteProtectAt = 0x1A;
// 1 byte: the media type, kept and offered, never interpreted.
constexpr std::int32_t kMediaTypeAt = 0x1B;
// 4 bytes: the length of the whole image, header included. The next image
// starts this far on; a track offset above it is absent.
constexpr std::int32_t kDiskSizeAt = 0x1C;
// 164 entries of 4 bytes: the offset of each track's first record from the
// image's start, 0 for a track that is absent.
constexpr std::int32_t kTrackTableAt = 0x20;
constexpr std::int32_t kTrackEntrySize = 4;
static_assert(kTrackTableAt + kImageTrackCount * kTrackEntrySize == kImageHeaderSize,
              "the track table ends the image header");

// What the reader uses of an image header. Offsets and sizes are held as
// signed 32-bit values: a field of 0x80000000 and above is negative, as two's
// complement says.
struct ImageHeader {
  char diskName[kDiskNameSize + 1];  // ends with a zero byte
  std::int32_t mediaType;
  std::int32_t diskSize;
  std::int32_t trackOffsets[kImageTrackCount];
};

// ---------------------------------------------------------------------------
// The record header: 16 bytes in front of every sector's data.

constexpr std::int32_t kRecordHeaderSize = 16;
// 4 bytes: the sector ID, C, H, R and N (size code: 128 << N bytes).
constexpr std::int32_t kRecordIdAt = 0x00;
// 2 bytes: the number of sectors in the track; a walk of the track ends
// after the record whose place (from 1) equals it, and at a record where
// it is 0.
constexpr std::int32_t kRecordCountAt = 0x04;
// 0x06 to 0x0D hold the density, the deleted-data mark, the controller's
// status and a reserved area; none of them is read.
// 2 bytes: the number of data bytes after the header; the next record's
// header follows them.
constexpr std::int32_t kRecordDataLengthAt = 0x0E;

// A track holds at most as many records as its count field can say: a
// sector search ends after the record at this place of its walk.
constexpr std::int32_t kMaxTrackRecords = 65535;

// What a sector search reads of one record: the sector ID (C, H, R, N), the
// count field and the length of the data that follows the header.
struct RecordHeader {
  std::uint8_t id[4];
  std::int32_t count;
  std::int32_t dataLength;
};

// ---------------------------------------------------------------------------
// Decoding.

namespace format_detail {

inline std::uint32_t le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

inline std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

inline std::int32_t asSigned(std::uint32_t value) {
  return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                              : -static_cast<std::int32_t>(~value) - 1;
}

}  // namespace format_detail

// The image header whose kImageHeaderSize bytes lie at raw.
inline void decodeImageHeader(const std::uint8_t* raw, ImageHeader& header) {
  std::memcpy(header.diskName, raw + kDiskNameAt, kDiskNameSize);
  header.diskName[kDiskNameSize] = '\0';
  header.mediaType = raw[kMediaTypeAt];
  header.diskSize = format_detail::asSigned(format_detail::le32(raw + kDiskSizeAt));
  for (std::int32_t t = 0; t < kImageTrackCount; ++t) {
    header.trackOffsets[t] =
        format_detail::asSigned(format_detail::le32(raw + kTrackTableAt + kTrackEntrySize * t));
  }
}

// The record header whose kRecordHeaderSize bytes lie at raw.
inline void decodeRecordHeader(const std::uint8_t* raw, RecordHeader& header) {
  std::memcpy(header.id, raw + kRecordIdAt, 4);
  header.count = static_cast<std::int32_t>(format_detail::le16(raw + kRecordCountAt));
  header.dataLength = static_cast<std::int32_t>(format_detail::le16(raw + kRecordDataLengthAt));
}

}  // namespace d88
