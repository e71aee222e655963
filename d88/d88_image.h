// Reader of D88 disk-image files: finds the images held in one file and
// reads sectors of one selected image by their sector ID.
#pragma once

#include <cstdint>

#include "d88/d88_format.h"
#include "d88/file_window.h"
#include "d88/recent_sectors.h"
#include "d88/search_index.h"

namespace d88 {

class D88Image final {
 public:
  static constexpr std::int32_t kMaxImages = 64;
  static constexpr std::int32_t kTrackCount = kImageTrackCount;
  static constexpr std::int32_t kHeaderSize = kImageHeaderSize;  // 688 bytes
  static constexpr std::int32_t kSectorHeaderSize = kRecordHeaderSize;

  // How sector searches find their record. Every mode gives the same
  // results; they differ only in cost.
  //  - Adaptive: each search walks the track's records from the first.
  //    Once a walk runs far longer than any track of a real disk, or all
  //    walks together have cost very much, the reader sets out to find the
  //    outcomes of the named searches of all tracks of the file in one
  //    pass, and looks them up once the pass is done. Until then searches
  //    walk, and after each walk the pass goes on as far as it may: it may
  //    cost eight times what the walks have cost so far, and a small
  //    allowance. So the walks cost at most an eighth of what the pass
  //    costs (and one walk more), and the reader pays at most about 1.125
  //    times the pass, or nine to ten times what walking alone would cost,
  //    whichever is less. Reads that fetch the same bytes again and again
  //    (more than twice the furthest bytes fetched) make the pass at once,
  //    whole. Costs count what reading does, never time: record headers
  //    looked at, records of the pass at the price of 2 headers, reads from
  //    the host at 512 headers each and the bytes they deliver at one
  //    header per 16 bytes.
  //  - Remembered: that pass is made at the first search, whatever it
  //    reads (when searches are named; otherwise every search walks).
  //  - Walked: every search walks.
  enum class SearchMode { Adaptive, Remembered, Walked };

  // Defined out of line: the tables are left untouched until they are used,
  // also when the reader is value-initialised.
  D88Image();
  ~D88Image() { close(); }
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Opens the file for reading and finds the chain of images in it. False
  // only when the file cannot be opened. An open file is closed first.
  bool open(const char* path);
  // The same for standard input as the file.
  bool openStandardInput();
  bool close();
  // Why the latest open failed: the host's error code.
  host::ErrorCode openError() const { return file_.openError(); }
  // The first failed read of the file since it was opened, 0 for none: the
  // bytes it did not deliver have counted as absent.
  host::ErrorCode readError() const { return file_.readError(); }

  std::int32_t imageCount() const { return imageCount_; }
  // True when the chain goes on past the last image counted: after 64
  // images, one more whole header whose disk size is not 0 could be read
  // where the next would start.
  bool moreImages() const { return moreImages_; }
  // A whole header of disk size 0 where an image would start ends the chain:
  // no track of it can be read, and it would be found again at every
  // following position. It is not counted among the images; it would have
  // been image imageCount(). Padding is a header of 688 zero bytes, as a
  // file padded with zeros after its last image holds.
  enum class SizeZeroHeader { None, Padding, Content };
  SizeZeroHeader sizeZeroHeader() const { return sizeZeroHeader_; }
  // Where the chain of images ended: where the next header would have
  // started (the end of the last image by its disk size, 0 when there is no
  // image), never before the last image's start. Bytes from here to the end
  // of the file belong to no image; a file shorter than this lacks the rest
  // of its last image.
  std::int64_t chainEnd() const { return chainEnd_; }
  // The file's length when it was opened; -1 where it is not known (piped
  // input, read only as far as the reads need).
  std::int64_t fileLength() const { return fileLength_; }
  // Start of image index in the file (0 for an index not found).
  std::int32_t imageOffset(std::int32_t index) const;

  // Loads the header of image index. A failed selection leaves no image
  // selected, so that every track then reads as absent.
  bool selectImage(std::int32_t index);
  const char* diskName() const { return selected_.diskName; }
  // The last track index whose entry in the selected image's track table
  // points into the image, -1 for none (or no image selected). Says
  // nothing of whether the track's records can be read.
  std::int32_t lastTrack() const;
  std::int32_t mediaType() const { return selected_.mediaType; }

  // Sector numbers at which a run continues on the next track, and after
  // which it moves there.
  void setSectorRange(std::int32_t firstSector, std::int32_t lastSector);

  // Copies at most maxLength bytes of sector (c, h, r, n) of the track and
  // returns the smaller of its data length and maxLength; 0 when the sector
  // is not found. The count is what was asked of the record: when the file
  // ends inside its data, fewer bytes arrive. When arrived is given, it
  // receives the number of bytes that really arrived in dest. With dest
  // nullptr the sector is searched and its bytes fetched all the same, so
  // that the count, arrived and readError() are what they would be, but
  // nothing is copied.
  std::int32_t readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                          std::int32_t n, std::uint8_t* dest, std::int32_t maxLength,
                          std::int32_t* arrived = nullptr) {
    std::int32_t got = 0;
    std::int32_t count = findSector(track, c, h, r, n, dest, maxLength, got);
    if (arrived != nullptr) *arrived = got;
    if (observer_ != nullptr) {
      observer_(observerContext_, SectorRead{track, c, h, r, n, maxLength, count, got, dest});
    }
    return count;
  }

  // What one readSector call was asked and gave: the bytes that arrived lie
  // at dest (nullptr when the call copied nothing).
  struct SectorRead {
    std::int32_t track, c, h, r, n, maxLength;
    std::int32_t count;
    std::int32_t arrived;
    const std::uint8_t* dest;
  };
  // Calls observer(context, read) after every readSector, also those that
  // readRun makes, in the order they are made; nullptr for none. Lets a
  // test compare what readers in different search modes give a whole run.
  using SectorObserver = void (*)(void* context, const SectorRead& read);
  void observeSectorReads(SectorObserver observer, void* context) {
    observer_ = observer;
    observerContext_ = context;
  }
  // Record headers read since the file was opened (walks and the pass).
  std::int64_t headersRead() const { return headersRead_; }
  // Bytes fetched from the file since it was opened.
  std::int64_t bytesFetched() const { return file_.bytesFetched(); }

  // Reads length bytes from sector (c, h, r, n) on through the following
  // sectors, sides and cylinders; returns the bytes read in whole pieces.
  // When arrived is given, arrived[k] receives the bytes that really arrived
  // for piece k (of 128 << n bytes, the last one maybe shorter), for every
  // piece up to and including the one at which the run stopped; it must
  // have room for one count per piece of length. dest nullptr copies
  // nothing, as for readSector.
  std::int32_t readRun(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                       std::int32_t n, std::uint8_t* dest, std::int32_t length,
                       std::int32_t* arrived = nullptr);

  // Writes the (C, H, R, N) of the track's records, four bytes each, in
  // record order; returns the number of bytes written.
  std::int32_t listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t maxBytes);

  // Applies from the next search on; opening a file keeps the mode.
  void setSearchMode(SearchMode mode) { searchMode_ = mode; }
  // The searches to remember: the pass finds the outcomes of the IDs named
  // for a track index, on that track of every image, and keeps no record,
  // so that it fits whatever the file holds; every other search walks, and
  // with no ID named there is no pass. At most kMaxSoughtPerTrack IDs per
  // track; false for one more, or for a track or ID out of range. Named
  // IDs stay until forgotten, also when another file is opened; they apply
  // from the next pass on.
  static constexpr std::int32_t kMaxSoughtPerTrack = 8;
  bool addSoughtId(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                   std::int32_t n);
  void forgetSoughtIds();
  // In Remembered mode, makes the pass in steps that each cost about this
  // much (see readCost), as Adaptive searches do. For tests.
  void setRememberingStep(std::int64_t cost) { rememberingStep_ = cost; }
  // In Adaptive mode, sets out on the pass at the first walk and goes on
  // with it after every walk by a step that costs about this much, whatever
  // the walks have cost (0: as the walks pay for it). For tests: searches
  // then walk and look up while the pass is under way.
  void setAdaptiveStep(std::int64_t cost) { adaptiveStep_ = cost; }
  // Once the pass is done, reads every sector that it placed and that the
  // table of recent sectors lacks from the file, in one read of its own,
  // also where the block holds it. For tests: a small file is then read as
  // one far larger than the block is.
  void setPlacedSectorsFetchedAlone(bool alone) { placedAlone_ = alone; }
  // Gives up the pass (every search then walks) once walks and the pass
  // have read this many record headers since the file was opened; 0 for
  // no limit. For tests: a pass that never ends, or reads
  // far more than it should, stops at once, and the test that set the
  // limit fails on the count instead of running into its time limit.
  void setRecordLimit(std::int64_t headers) { recordLimit_ = headers; }
  // Places sectors in the table of recent ones from this seed, at every
  // open from then on, instead of from the clock. For tests: the counters
  // above are then the same from run to run.
  void seedRecentSectors(std::uint64_t seed) {
    recentSeed_ = seed;
    recentSeeded_ = true;
  }
  // True once the outcomes of the file's searches are looked up.
  bool searchesRemembered() const { return index_.ready(); }

 private:
  // Finds the chain of images in the file just opened.
  void findImages();
  // Reads and decodes the header of the image that starts at base; bytes
  // that do not arrive read as zero.
  void readImageHeader(std::int64_t base, ImageHeader& header);
  // Position of the track's first record, or -1 when the track is absent.
  std::int64_t locateTrack(std::int32_t track) const;
  bool readHeader(std::int64_t pos, RecordHeader& header);
  // The pass's reader of record headers (see SearchIndex::proceed).
  struct PassReader;
  std::int64_t readCost() const;
  // readSector without the observer; arrived receives the bytes that
  // arrived.
  std::int32_t findSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                          std::int32_t n, std::uint8_t* dest, std::int32_t maxLength,
                          std::int32_t& arrived);
  // Once the pass is done, reads the sector id of the track that starts at
  // first as findSector does, from where the pass found it: count receives
  // what was asked of it. False when the search was not named, or the file
  // no longer holds the sector's header: the search then walks. Kept out of
  // the path of the sectors that the table of recent ones holds, which
  // nearly every read takes.
  [[gnu::noinline]] bool readPlaced(std::int64_t first, std::uint32_t id, std::uint8_t* dest,
                                    std::int32_t maxLength, std::int32_t& arrived, std::int32_t& count);
  // Finds the record of sector id in the track that starts at first; false
  // when the sector is not there.
  bool findRecord(std::int64_t first, std::int32_t c, std::int32_t h, std::int32_t r,
                  std::int32_t n, std::int64_t& recordPos, RecordHeader& header);
  // The search as written: a walk from the first record; records counts
  // the records it read.
  bool walk(std::int64_t first, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
            std::int64_t& recordPos, RecordHeader& header, std::int32_t& records);
  // Goes on with the pass over the walks from the first records of every
  // track of every image, setting out on it first if need be, until it is
  // done or has cost maxCost more (see readCost).
  void proceedWithPass(std::int64_t maxCost);
  void forgetSelection();

  FileWindow file_;
  std::int32_t imageCount_ = 0;
  bool moreImages_ = false;
  SizeZeroHeader sizeZeroHeader_ = SizeZeroHeader::None;
  std::int64_t chainEnd_ = 0;
  std::int64_t fileLength_ = -1;
  std::int32_t firstSector_ = 1;
  std::int32_t lastSector_ = 16;
  std::int32_t imageOffsets_[kMaxImages] = {};
  std::int32_t imageBase_ = 0;
  // The selected image's header; media type -1 and disk size 0 (so that
  // every track is absent) while none is selected.
  ImageHeader selected_ = {{}, -1, 0, {}};
  SearchMode searchMode_ = SearchMode::Adaptive;
  // Record headers read since the file was opened; what walks and the pass
  // have cost (see readCost); whether the pass was set out on, and whether
  // it is done.
  std::int64_t headersRead_ = 0;
  std::int64_t passRecords_ = 0;  // of those, read by the pass
  std::int64_t walkCost_ = 0;
  std::int64_t walkBytesCost_ = 0;  // of that, for the bytes fetched
  std::int64_t passCost_ = 0;
  bool passBegun_ = false;
  bool passOver_ = false;
  std::int64_t rememberingStep_ = INT64_MAX;
  std::int64_t adaptiveStep_ = 0;
  bool placedAlone_ = false;
  std::int64_t recordLimit_ = 0;
  std::uint32_t soughtIds_[kTrackCount][kMaxSoughtPerTrack] = {};
  std::int32_t soughtCount_[kTrackCount] = {};
  bool anySought_ = false;
  SearchIndex::Sought sought_[SearchIndex::kMaxSought];  // for setting out on the pass
  SearchIndex index_;
  // Sectors read lately, once searches are remembered.
  RecentSectors recent_;
  std::uint64_t recentSeed_ = 0;
  bool recentSeeded_ = false;
  // Room for a sector's header and the data that the table keeps, fetched
  // in one read.
  std::uint8_t span_[kSectorHeaderSize + RecentSectors::kKeptBytes];
  SectorObserver observer_ = nullptr;
  void* observerContext_ = nullptr;
};

}  // namespace d88
