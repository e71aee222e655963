// Host calls for POSIX systems: the letters of temporary names, from the
// system's random source.
#include "host/posix_internal.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <unistd.h>
#if defined(__linux__) && defined(__has_include)
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#define D88UNPACK_HAVE_GETRANDOM 1
#endif
#endif

namespace host {

namespace {

// Random bytes fetched a few names ahead, four for each name.
unsigned char pool[64];
std::size_t poolLeft = 0;
// Counts the names made without the random source.
std::uint64_t mixCount = 0;

// Fills out from the system's random source; false when it cannot.
bool fromSystem(unsigned char* out, std::size_t length) {
#if defined(D88UNPACK_HAVE_GETRANDOM)
  // Never waits: a source not ready yet (early at boot) counts as failed.
  ssize_t got = retry([&] { return ::getrandom(out, length, GRND_NONBLOCK); });
  return got == static_cast<ssize_t>(length);
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__DragonFly__)
  ::arc4random_buf(out, length);
  return true;
#else
  (void)out;
  (void)length;
  return false;
#endif
}

// Spreads every bit of x over the whole result (SplitMix64's finisher).
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Bits from the clock, the process ID and a count, for when the random
// source fails: another run and a later one still pick other names.
std::uint32_t fromClock() {
  static const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
  struct timespec now {};
  struct timespec running {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::clock_gettime(CLOCK_MONOTONIC, &running);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
  x ^= mixed(static_cast<std::uint64_t>(running.tv_sec) * 1000000000u + static_cast<std::uint64_t>(running.tv_nsec));
  x ^= mixed(process << 32 | ++mixCount);
  return static_cast<std::uint32_t>(mixed(x) >> 32);
}

}  // namespace

std::uint32_t temporaryNameBits() {
  if (poolLeft < 4 && fromSystem(pool, sizeof pool)) poolLeft = sizeof pool;
  if (poolLeft < 4) return fromClock();
  poolLeft -= 4;
  const unsigned char* bytes = pool + poolLeft;
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace host
