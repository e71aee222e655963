// libFuzzer target: the tool's own run over the input bytes, taken as a D88
// file, gives the same with every search mode of the reader. It runs
// tool::runExtraction with --list, once with numbered folders and once with
// -d, on five readers in turn:
//  - one that walks every search (the results as written);
//  - one that remembers, with the pass over all tracks made at once at the
//    first search, whatever the walks would have cost;
//  - one that remembers, with the pass made in small steps, so that pausing
//    and going on are fuzzed as well, and that fetches every sector the
//    pass placed on its own, as a file far larger than the reader's block
//    makes it, where these inputs would fit in the block;
//  - one that adapts, as the tool's own reader does, but sets out on the
//    pass at the first walk and makes a small step of it after each walk,
//    so that searches walk, and then look up, while the pass is under way;
//  - the tool's own reader, adapting as it does in the tool.
// The reader tells each sector read as it is made (D88Image's sector
// observer): the run asks for the same sectors in the same order only as
// long as every answer was the same, so each read of a remembering reader
// is compared with the read at the same place in the walked run: what was
// asked, the count returned, the bytes that arrived and the bytes
// delivered. It aborts at the first read that differs, and when the
// listing, the messages or the exit status differ.
//
// --list makes every read an unpacking run makes and writes nothing, so
// that no host file is needed; the searches are those of the run whatever
// the run does. The first four runs copy the clusters as an unpacking run
// does (RunStorage::listingCopies), so that the bytes each read
// delivers are compared. The last copies none, as a --list run of the tool
// does: its reads are compared but for the bytes (what was asked, the
// count and the bytes that arrived), and so are its listing, messages and
// status.
//
// Walking every search of a hostile input can take long (a track can lead
// through every header of the file, for each of thousands of reads), so the
// walked run stops once its walks have read kWalkBudget headers, or once it
// has made kReadBudget reads: the runs of the other readers are then
// compared up to the same read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "d88/d88_image.h"
#include "tool/extract.h"
#include "tool/run.h"

namespace {

using d88::D88Image;

constexpr std::int64_t kWalkBudget = std::int64_t{1} << 21;
constexpr std::size_t kReadBudget = std::size_t{1} << 20;

std::string inputPath;

// What one read gave, for comparing it with the same read of another run:
// a digest of what was asked, the count, the bytes that arrived and those
// bytes, and the count and arrived bytes for the message.
struct Read {
  std::uint64_t digest;
  std::uint64_t shape;  // the digest without the bytes
  std::int32_t count;
  std::int32_t arrived;
};

std::uint64_t digestOf(const D88Image::SectorRead& r, bool withBytes) {
  std::uint64_t h = 0xCBF29CE484222325u;
  auto add = [&h](std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  };
  for (std::int32_t v : {r.track, r.c, r.h, r.r, r.n, r.maxLength, r.count, r.arrived}) {
    add(static_cast<std::uint32_t>(v));
  }
  if (!withBytes) return h;
  if (r.dest == nullptr) return ~h;  // never equal to a digest of bytes
  // The bytes eight at a time: a run reads up to some millions of them.
  std::int32_t i = 0;
  for (; i + 8 <= r.arrived; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, r.dest + i, 8);
    add(word);
  }
  for (; i < r.arrived; ++i) add(0x100u | r.dest[i]);
  return h;
}

struct Stop {};  // thrown by the observer to end a run early

struct Run {
  const char* what = nullptr;
  D88Image* image = nullptr;
  bool recording = false;   // the walked run, whose reads the others must give
  bool copies = true;       // the clusters are copied: compare the bytes too
  std::vector<Read>* reads = nullptr;
  std::size_t next = 0;     // reads compared so far
  std::size_t limit = 0;    // reads to compare (those the walked run made)
  bool stopped = false;
};

[[noreturn]] void differs(const Run& run, const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "\n*** %s reader differs from walking: %s%s%s\n", run.what, what,
               detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

std::string describe(const D88Image::SectorRead& r, std::uint64_t digest) {
  char text[200];
  std::snprintf(text, sizeof text,
                "track %d ID %d %d %d %d max %d: count %d, arrived %d, digest %016llx",
                static_cast<int>(r.track), static_cast<int>(r.c), static_cast<int>(r.h),
                static_cast<int>(r.r), static_cast<int>(r.n), static_cast<int>(r.maxLength),
                static_cast<int>(r.count), static_cast<int>(r.arrived),
                static_cast<unsigned long long>(digest));
  return text;
}

void observe(void* context, const D88Image::SectorRead& read) {
  Run& run = *static_cast<Run*>(context);
  std::uint64_t digest = digestOf(read, run.copies);
  if (run.recording) {
    run.reads->push_back(Read{digest, digestOf(read, false), read.count, read.arrived});
    if (run.image->headersRead() > kWalkBudget || run.reads->size() >= kReadBudget) {
      run.stopped = true;
      throw Stop{};
    }
    return;
  }
  if (run.next == run.limit) {
    differs(run, "one read more than walking made", describe(read, digest));
  }
  const Read& want = (*run.reads)[run.next++];
  if (digest != (run.copies ? want.digest : want.shape)) {
    differs(run, ("read " + std::to_string(run.next - 1)).c_str(),
            "got " + describe(read, digest) + "; walking gave count " + std::to_string(want.count) +
                ", arrived " + std::to_string(want.arrived) + ", digest " +
                std::to_string(run.copies ? want.digest : want.shape));
  }
  if (run.stopped && run.next == run.limit) throw Stop{};
}

std::vector<Read> walkedReads;
alignas(D88Image) unsigned char imageStorage[sizeof(D88Image)];

// What a run printed and returned.
struct Outcome {
  std::string listing;
  std::string messages;
  int status = 0;
  bool whole = false;  // the run went to its end
  std::size_t reads = 0;
};

std::string contents(std::FILE* file) {
  std::fflush(file);
  std::string out;
  std::rewind(file);
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) out.append(chunk, n);
  return out;
}

std::FILE* listing = nullptr;
std::FILE* messages = nullptr;

void empty(std::FILE* file) {
  std::fflush(file);
  if (ftruncate(fileno(file), 0) != 0) std::abort();
  std::rewind(file);
}

Outcome runWith(Run& run, D88Image::SearchMode mode, std::int64_t step, bool subFolders,
               bool placedAlone) {
  const bool adaptive = mode == D88Image::SearchMode::Adaptive;
  empty(listing);
  empty(messages);
  char program[] = "d88unpack";
  char list[] = "--list";
  char switchD[] = "-d";
  std::string path = inputPath;
  char* argv[] = {program, list, path.data(), switchD, nullptr};
  int argc = subFolders ? 3 : 4;

  static tool::RunStorage storage;
  storage.listingCopies = run.copies;
  auto* image = new (imageStorage) D88Image();
  image->setSearchMode(mode);
  if (adaptive) {
    image->setAdaptiveStep(step);
  } else {
    image->setRememberingStep(step);
  }
  image->setPlacedSectorsFetchedAlone(placedAlone);
  image->observeSectorReads(observe, &run);
  run.image = image;
  Outcome out;
  try {
    out.status = tool::runExtraction(argc, argv, *image, storage, listing, messages);
    out.whole = true;
  } catch (const Stop&) {
  }
  image->~D88Image();
  out.listing = contents(listing);
  out.messages = contents(messages);
  out.reads = run.recording ? run.reads->size() : run.next;
  return out;
}

void compareModes(bool subFolders, std::int64_t step) {
  walkedReads.clear();
  Run walked;
  walked.what = "walked";
  walked.recording = true;
  walked.reads = &walkedReads;
  const Outcome want = runWith(walked, D88Image::SearchMode::Walked, INT64_MAX, subFolders, false);

  struct Remembering {
    const char* what;
    D88Image::SearchMode mode;
    std::int64_t step;
    bool copies;
    bool placedAlone;
  };
  for (const Remembering& r :
       {Remembering{"remembering", D88Image::SearchMode::Remembered, INT64_MAX, true, false},
        Remembering{"stepwise", D88Image::SearchMode::Remembered, step, true, true},
        Remembering{"adaptive", D88Image::SearchMode::Adaptive, step, true, false},
        Remembering{"listing", D88Image::SearchMode::Adaptive, 0, false, false}}) {
    Run run;
    run.what = r.what;
    run.copies = r.copies;
    run.reads = &walkedReads;
    run.limit = walkedReads.size();
    run.stopped = walked.stopped;
    const Outcome got = runWith(run, r.mode, r.step, subFolders, r.placedAlone);
    if (got.reads != want.reads) {
      differs(run, "number of reads",
              std::to_string(got.reads) + " against " + std::to_string(want.reads));
    }
    if (!want.whole) continue;
    if (!got.whole) differs(run, "the run stopped early");
    if (got.status != want.status) differs(run, "exit status", std::to_string(got.status));
    if (got.listing != want.listing) differs(run, "listing", got.listing.substr(0, 300));
    if (got.messages != want.messages) differs(run, "messages", got.messages.substr(0, 300));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/d88unpack-remembered-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) std::abort();
  close(fd);
  inputPath = pattern;
  std::atexit([] { unlink(inputPath.c_str()); });
  listing = std::tmpfile();
  messages = std::tmpfile();
  if (listing == nullptr || messages == nullptr) std::abort();
  walkedReads.reserve(kReadBudget);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = open(inputPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  close(fd);
  // Steps of 1 to 256: the pass pauses after every 16 records at the least,
  // and after every host read of 512 at the most.
  const std::int64_t step = 1 + static_cast<std::int64_t>(size * 0x9E3779B1u >> 8 & 0xFF);
  compareModes(true, step);
  compareModes(false, step);
  return 0;
}
