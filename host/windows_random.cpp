// Host calls for Windows: the letters of temporary names, from the system's
// random source.
//
// rand_s is declared only where _CRT_RAND_S is defined before the C
// library's headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "host/windows_internal.h"

#include <cstdint>

namespace host {

namespace {

// Counts the names made without the random source.
std::uint64_t mixCount = 0;

// Spreads every bit of x over the whole result (SplitMix64's finisher).
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Bits from the clock, the process ID and a count, for when the random
// source fails: another run and a later one still pick other names.
std::uint32_t fromClock() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER running;
  if (!::QueryPerformanceCounter(&running)) running.QuadPart = 0;
  std::uint64_t x = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  x ^= mixed(static_cast<std::uint64_t>(running.QuadPart));
  x ^= mixed(static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32 | ++mixCount);
  return static_cast<std::uint32_t>(mixed(x) >> 32);
}

}  // namespace

std::uint32_t temporaryNameBits() {
  unsigned int value = 0;
  if (::rand_s(&value) == 0) return static_cast<std::uint32_t>(value);
  return fromClock();
}

}  // namespace host
