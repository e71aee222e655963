#include "d88/d88_image.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace d88 {

namespace {

constexpr std::int64_t kLargestStart = 0x7FFFFFFF;

// No read ever reaches past this position: the start of the last image,
// a track offset, and a walk of the longest track, 65,535 records of the
// largest size, then the data of one more.
constexpr std::int64_t kLargestRecord = 16 + 0xFFFF;
constexpr std::int64_t kFurthestByte = kLargestStart + 0x7FFFFFFF + 0x10000 * kLargestRecord;

// A walk longer than any track of a real disk, or walks that have cost this
// much together (the bytes fetched left out), make the reader set out on the
// pass that finds the outcomes of the named searches of all tracks. Reading
// a whole file of real disks by walking costs well below that.
constexpr std::int32_t kLongWalk = 4096;
constexpr std::int64_t kWalkCostForPass = std::int64_t{1} << 22;
// Reads that have fetched more than this many times the furthest bytes
// they reached set out on the pass too.
constexpr std::int64_t kRefetchesForPass = 2;
// The pass may cost kPassShare times what walks have cost, and this much
// more, and goes on when it may cost at least kPassStep more. After every
// walk that leaves the pass undone, the pass has cost at least kPassShare
// times the walks (less kPassStep, which the allowance covers): the walks
// cost at most an eighth of what the pass costs, and one walk more (a ninth
// of the whole), and a pass that would cost far more than walking costs at
// most eight times as much as walking, and the allowance.
// Only a hostile file gets there, and there the pass is what any exact
// reader has to do: the walks before it are the price of not knowing that
// at first, and they stay small beside it.
constexpr std::int64_t kPassShare = 8;
constexpr std::int64_t kPassAllowance = std::int64_t{1} << 16;
constexpr std::int64_t kPassStep = std::int64_t{1} << 14;
static_assert(kPassAllowance >= kPassStep, "a pass left undone has cost its share of the walks");
// Costs count what the reads do, never the time they take, so that where
// the pass starts and pauses depends only on the file: record headers
// looked at in memory, reads asked of the host and the bytes they deliver.
// Measured from the page cache: 3.5 ns a header of a walk, 1.4 us a read
// of 4 KiB (400 headers), 0.09 to 0.17 ns a byte (a header for every 20 to
// 40 bytes). Reads and bytes are priced a little higher, so that walks
// that fetch much set out on the pass early rather than late: a walk that
// reads a GiB of a sparse file in 128 KiB pieces costs what it takes, not
// what its 65,535 headers would.
constexpr std::int64_t kHostReadCost = 512;
constexpr std::int64_t kBytesPerCost = 16;
// A record of the pass costs about as much as this many headers of a walk
// (measured: 6 to 7 ns a record, from the page cache): besides being read
// where the block holds it, it is taken in position order from the walks
// waiting for it, and its ID and place are looked at.
constexpr std::int64_t kPassRecordCost = 2;

static_assert(D88Image::kMaxImages * D88Image::kTrackCount <= SearchIndex::kMaxStarts,
              "the index holds the first record of every track");
static_assert(D88Image::kMaxImages * D88Image::kTrackCount * D88Image::kMaxSoughtPerTrack <=
                  SearchIndex::kMaxSought,
              "the index holds every search named");

bool isPadding(const std::uint8_t* header) {
  for (std::int32_t i = 0; i < D88Image::kHeaderSize; ++i) {
    if (header[i] != 0) return false;
  }
  return true;
}

// Where a track whose TrackTable entry is offset begins in an image that
// starts at base: -1 when the track is absent.
std::int64_t trackStart(std::int64_t base, std::int32_t diskSize, std::int32_t offset) {
  if (offset == 0 || offset > diskSize) return -1;
  std::int64_t pos = base + offset;
  return pos < 0 ? -1 : pos;
}

// A sector just read into s.data (got bytes of the k asked for, of a record
// of dataLength) is kept in the table of recent sectors and handed on.
void keepSector(RecentSectors::Sector& s, std::int32_t dataLength, std::int32_t k, std::int64_t got,
                std::uint8_t* dest, std::int32_t& arrived) {
  s.there = true;
  s.dataLength = dataLength;
  s.kept = k;
  s.arrived = static_cast<std::int32_t>(got);
  if (dest != nullptr) std::memcpy(dest, s.data, static_cast<std::size_t>(got));
  arrived = static_cast<std::int32_t>(got);
}

}  // namespace

D88Image::D88Image() {}

bool D88Image::open(const char* path) {
  close();
  if (!file_.open(path, kFurthestByte)) return false;
  findImages();
  return true;
}

bool D88Image::openStandardInput() {
  close();
  if (!file_.openStandardInput(kFurthestByte)) return false;
  findImages();
  return true;
}

void D88Image::findImages() {
  // Where sectors go in the table of recent ones differs from run to run.
  recent_.clear(recentSeeded_ ? recentSeed_
                              : static_cast<std::uint64_t>(
                                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                    reinterpret_cast<std::uintptr_t>(this));
  std::uint8_t raw[kHeaderSize];
  ImageHeader header;
  std::int64_t position = 0;
  // Up to the 64th image, and one header more: whether the chain goes on.
  while (imageCount_ <= kMaxImages) {
    if (file_.read(position, raw, kHeaderSize) < kHeaderSize) break;
    decodeImageHeader(raw, header);
    const std::int32_t diskSize = header.diskSize;
    if (diskSize == 0) {
      sizeZeroHeader_ = isPadding(raw) ? SizeZeroHeader::Padding : SizeZeroHeader::Content;
      break;
    }
    if (imageCount_ == kMaxImages) {
      moreImages_ = true;
      break;
    }
    imageOffsets_[imageCount_] = static_cast<std::int32_t>(position);
    ++imageCount_;
    // The next image starts where this one's disk size says; a start that
    // would fall outside 0 .. 2^31 - 1 ends the chain: past the end, there;
    // before the file's start, where this image starts.
    position += diskSize;
    if (position < 0) {
      position = imageOffsets_[imageCount_ - 1];
      break;
    }
    if (position > kLargestStart) break;
  }
  chainEnd_ = position;
  fileLength_ = file_.length();
}

bool D88Image::close() {
  file_.close();
  index_.clear();
  headersRead_ = 0;
  passRecords_ = 0;
  walkCost_ = 0;
  walkBytesCost_ = 0;
  passCost_ = 0;
  passBegun_ = false;
  passOver_ = false;
  imageCount_ = 0;
  moreImages_ = false;
  sizeZeroHeader_ = SizeZeroHeader::None;
  chainEnd_ = 0;
  fileLength_ = -1;
  selected_.mediaType = -1;
  return true;
}

std::int32_t D88Image::imageOffset(std::int32_t index) const {
  return index >= 0 && index < imageCount_ ? imageOffsets_[index] : 0;
}

void D88Image::forgetSelection() {
  imageBase_ = -1;
  selected_.mediaType = -1;
  selected_.diskSize = 0;
  selected_.diskName[0] = '\0';
}

void D88Image::readImageHeader(std::int64_t base, ImageHeader& header) {
  std::uint8_t raw[kHeaderSize] = {};
  file_.read(base, raw, kHeaderSize);
  decodeImageHeader(raw, header);
}

bool D88Image::selectImage(std::int32_t index) {
  if (!file_.isOpen()) return false;
  forgetSelection();
  if (index < 0 || index >= imageCount_) return false;
  imageBase_ = imageOffsets_[index];
  readImageHeader(imageBase_, selected_);
  return true;
}

void D88Image::setSectorRange(std::int32_t firstSector, std::int32_t lastSector) {
  firstSector_ = firstSector;
  lastSector_ = lastSector;
}

bool D88Image::addSoughtId(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                           std::int32_t n) {
  std::uint32_t id;
  if (track < 0 || track >= kTrackCount || soughtCount_[track] == kMaxSoughtPerTrack ||
      !SearchIndex::packId(c, h, r, n, id)) {
    return false;
  }
  soughtIds_[track][soughtCount_[track]++] = id;
  anySought_ = true;
  return true;
}

void D88Image::forgetSoughtIds() {
  for (std::int32_t& count : soughtCount_) count = 0;
  anySought_ = false;
}

std::int64_t D88Image::locateTrack(std::int32_t track) const {
  if (!file_.isOpen() || track < 0 || track >= kTrackCount) return -1;
  return trackStart(imageBase_, selected_.diskSize, selected_.trackOffsets[track]);
}

std::int32_t D88Image::lastTrack() const {
  for (std::int32_t t = kTrackCount; t-- > 0;) {
    if (locateTrack(t) >= 0) return t;
  }
  return -1;
}

std::int64_t D88Image::readCost() const {
  return headersRead_ + (kPassRecordCost - 1) * passRecords_ + kHostReadCost * file_.hostReads() +
         file_.bytesFetched() / kBytesPerCost;
}

bool D88Image::readHeader(std::int64_t pos, RecordHeader& header) {
  // A header inside the block already read is looked at where it lies.
  std::uint8_t copy[kSectorHeaderSize];
  const std::uint8_t* raw = file_.peek(pos, kSectorHeaderSize);
  if (raw == nullptr) {
    if (file_.read(pos, copy, kSectorHeaderSize) < kSectorHeaderSize) return false;
    raw = copy;
  }
  ++headersRead_;
  decodeRecordHeader(raw, header);
  return true;
}

struct D88Image::PassReader {
  D88Image& image;
  // The header at pos is fetched as a walk's read fetches it; the pass then
  // looks at every header that the block holds in place.
  //
  // check() leaves the whole header inside the block whenever the file
  // holds it. It fetches the block around pos; where the header runs on
  // past that block's end, the next block is fetched for the byte at the
  // old end, and such a block keeps the old one's bytes from at most 16 KiB
  // before that byte on, pos among them. The one fetch that keeps nothing
  // is the file read whole into the block, which starts at 0 and holds all
  // of it, and which, when it fails, is followed by a fetch as above. That
  // whole read comes after the old block only where the file's end was
  // known, fits the block and lies past the old block's end; a short fetch
  // leaves the end where the block ends, and only span() finds an end
  // elsewhere, which the reader calls once the pass is done. So a header
  // across the block's end is never looked at, and the debug build checks
  // it.
  bool holdHeader(std::int64_t pos, const std::uint8_t*& bytes, std::int64_t& first,
                  std::int64_t& last) {
    if (image.file_.check(pos, kSectorHeaderSize) < kSectorHeaderSize) return false;
    std::int64_t length;
    bytes = image.file_.block(first, length);
    last = first + length - kSectorHeaderSize;
    assert(pos >= first && pos <= last && "check() left the header inside the block");
    return pos >= first && pos <= last;
  }
  void countRecords(std::int64_t records) {
    image.passRecords_ += records;
    image.headersRead_ += records;
  }
  std::int64_t readCost() const { return image.readCost(); }
  std::int64_t recordCost() const { return kPassRecordCost; }
};

bool D88Image::walk(std::int64_t first, std::int32_t c, std::int32_t h, std::int32_t r,
                    std::int32_t n, std::int64_t& recordPos, RecordHeader& header,
                    std::int32_t& records) {
  std::int64_t pos = first;
  for (records = 0;;) {
    if (!readHeader(pos, header)) return false;
    ++records;
    if (header.count == 0) return false;
    if (header.id[0] == c && header.id[1] == h && header.id[2] == r && header.id[3] == n) {
      recordPos = pos;
      return true;
    }
    pos += kSectorHeaderSize + header.dataLength;
    // The track is exhausted after the record whose place (from 1) equals
    // its own count field, and at the latest after its 65,535th record.
    if (records == header.count || records == kMaxTrackRecords) return false;
  }
}

void D88Image::proceedWithPass(std::int64_t maxCost) {
  if (!passBegun_) {
    passBegun_ = true;
    std::int32_t soughtCount = 0;
    ImageHeader header;
    for (std::int32_t k = 0; k < imageCount_; ++k) {
      // Each image's tracks start where selectImage finds them.
      readImageHeader(imageOffsets_[k], header);
      for (std::int32_t t = 0; t < kTrackCount; ++t) {
        std::int64_t pos = trackStart(imageOffsets_[k], header.diskSize, header.trackOffsets[t]);
        if (pos < 0) continue;
        for (std::int32_t i = 0; i < soughtCount_[t]; ++i) {
          sought_[soughtCount++] = SearchIndex::Sought{pos, soughtIds_[t][i]};
        }
      }
    }
    index_.beginSought(sought_, soughtCount);
  }
  std::int64_t before = readCost();
  if (recordLimit_ > 0) {
    // Each record of the pass costs at least kPassRecordCost: the pass
    // pauses before it reads more than the limit leaves.
    const std::int64_t left = recordLimit_ - headersRead_;
    if (left <= 0) {
      passOver_ = true;
      return;
    }
    if (maxCost / kPassRecordCost > left) maxCost = left * kPassRecordCost;
  }
  PassReader reader{*this};
  SearchIndex::Build result = index_.proceed(reader, maxCost);
  passCost_ += readCost() - before;
  passOver_ = result != SearchIndex::Build::Paused ||
              (recordLimit_ > 0 && headersRead_ >= recordLimit_);
}

bool D88Image::findRecord(std::int64_t first, std::int32_t c, std::int32_t h, std::int32_t r,
                          std::int32_t n, std::int64_t& recordPos, RecordHeader& header) {
  // With no search named there is nothing to remember: every search walks.
  if (searchMode_ == SearchMode::Remembered && anySought_) {
    while (!passOver_) proceedWithPass(rememberingStep_);
  }
  if (searchMode_ != SearchMode::Walked && index_.ready()) {
    std::uint32_t id;
    if (!SearchIndex::packId(c, h, r, n, id)) return false;
    switch (index_.find(first, id, recordPos)) {
      case SearchIndex::Outcome::NotThere:
        return false;
      case SearchIndex::Outcome::Found:
        if (readHeader(recordPos, header)) return true;
        break;  // the file changed under the reader: walk as written
      case SearchIndex::Outcome::Unknown:
        break;
    }
  }
  std::int64_t before = readCost();
  std::int64_t bytesBefore = file_.bytesFetched();
  std::int32_t records = 0;
  bool found = walk(first, c, h, r, n, recordPos, header, records);
  walkCost_ += readCost() - before;
  walkBytesCost_ += (file_.bytesFetched() - bytesBefore) / kBytesPerCost;
  // Reading a file of real disks once fetches all of its bytes (a file
  // that fits in the block twice: once as walks reach it, once whole), so
  // the bytes do not count towards the cost that sets out on the pass;
  // they count for what it may cost. But reads that have fetched more than
  // twice the furthest bytes fetched, which the file holds, fetch the same
  // bytes again and again: the pass is then made at once, whole, so that
  // before it the reads fetch at most that and one more walk, three times
  // the file, and no walk moves the block away from where the pass reads.
  // The pass reads each record once at most, and no walk reads more than
  // the file.
  if (searchMode_ == SearchMode::Adaptive && anySought_ && !passOver_) {
    const bool refetching = file_.bytesFetched() > kRefetchesForPass * file_.furthestFetched();
    if (adaptiveStep_ > 0) {
      proceedWithPass(adaptiveStep_);
    } else if (refetching) {
      proceedWithPass(INT64_MAX);  // no cost can pause it: it is made whole
    } else if (passBegun_ || records > kLongWalk || walkCost_ - walkBytesCost_ >= kWalkCostForPass) {
      // The pass may cost its share of what the walks have cost, and the
      // allowance.
      std::int64_t mayCost = kPassShare * walkCost_ + kPassAllowance - passCost_;
      if (mayCost >= kPassStep) proceedWithPass(mayCost);
    }
  }
  return found;
}

std::int32_t D88Image::findSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                  std::int32_t maxLength, std::int32_t& arrived) {
  arrived = 0;
  std::int64_t first = locateTrack(track);
  if (first < 0) return 0;
  if (maxLength < 0) maxLength = 0;
  // Once searches are remembered, a sector read lately comes from memory.
  std::uint32_t id = 0;
  bool recall = searchMode_ != SearchMode::Walked && SearchIndex::packId(c, h, r, n, id);
  if (recall && index_.ready()) {
    if (const RecentSectors::Sector* s = recent_.find(first, id)) {
      if (!s->there) return 0;
      std::int32_t k = s->dataLength < maxLength ? s->dataLength : maxLength;
      if (k <= s->kept) {
        std::int32_t got = k < s->arrived ? k : s->arrived;
        if (dest != nullptr) std::memcpy(dest, s->data, static_cast<std::size_t>(got));
        arrived = got;
        return k;
      }
    }
    std::int32_t count = 0;
    if (readPlaced(first, id, dest, maxLength, arrived, count)) return count;
  }
  std::int64_t recordPos;
  RecordHeader header;
  bool there = findRecord(first, c, h, r, n, recordPos, header);
  recall = recall && index_.ready();
  if (!there) {
    if (recall) recent_.add(first, id).there = false;
    return 0;
  }
  std::int32_t k = header.dataLength < maxLength ? header.dataLength : maxLength;
  // The count is what was asked for, not what arrived: a record cut short
  // by the end of the file leaves the rest of dest as it was. The bytes
  // are fetched alike whether they are copied or not.
  const std::int64_t at = recordPos + kSectorHeaderSize;
  if (recall && k <= RecentSectors::kKeptBytes) {
    RecentSectors::Sector& s = recent_.add(first, id);
    keepSector(s, header.dataLength, k, file_.read(at, s.data, k), dest, arrived);
    return k;
  }
  std::int64_t got = dest != nullptr ? file_.read(at, dest, k) : file_.check(at, k);
  arrived = static_cast<std::int32_t>(got);
  return k;
}

bool D88Image::readPlaced(std::int64_t first, std::uint32_t id, std::uint8_t* dest,
                          std::int32_t maxLength, std::int32_t& arrived, std::int32_t& count) {
  // Every sector is placed: one that the table cannot keep (or has not kept
  // yet) is read from where the pass found it, the block's bytes if they
  // are there, else its own header and data in one read of the host. A new
  // block would be fetched for one cluster: the sectors around it lie in
  // the table, or far from it.
  std::int64_t recordPos;
  switch (index_.find(first, id, recordPos)) {
    case SearchIndex::Outcome::NotThere:
      recent_.add(first, id).there = false;
      count = 0;
      return true;
    case SearchIndex::Outcome::Found:
      break;
    case SearchIndex::Outcome::Unknown:
      return false;
  }
  const std::int32_t kept = maxLength < RecentSectors::kKeptBytes ? maxLength : RecentSectors::kKeptBytes;
  std::int64_t got = 0;
  const std::uint8_t* bytes = file_.span(recordPos, kSectorHeaderSize + kept, span_, got, !placedAlone_);
  // The file changed under the reader: walk as written.
  if (got < kSectorHeaderSize) return false;
  ++headersRead_;
  RecordHeader header;
  decodeRecordHeader(bytes, header);
  const std::int32_t k = header.dataLength < maxLength ? header.dataLength : maxLength;
  count = k;
  const std::int64_t at = recordPos + kSectorHeaderSize;
  if (k > RecentSectors::kKeptBytes) {
    // More than the table keeps: read as before the pass.
    std::int64_t whole = dest != nullptr ? file_.read(at, dest, k) : file_.check(at, k);
    arrived = static_cast<std::int32_t>(whole);
    return true;
  }
  // k <= kept: the span holds the data asked for, or what the file has.
  std::int64_t data = got - kSectorHeaderSize;
  if (data > k) data = k;
  RecentSectors::Sector& s = recent_.add(first, id);
  std::memcpy(s.data, bytes + kSectorHeaderSize, static_cast<std::size_t>(data));
  keepSector(s, header.dataLength, k, data, dest, arrived);
  return true;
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
    std::int32_t got =
        readSector(track, c, h, r, n, dest != nullptr ? dest + total : nullptr, piece, pieceArrived);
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
  RecordHeader header;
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
