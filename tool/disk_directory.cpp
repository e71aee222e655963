#include "tool/disk_directory.h"

#include <cstring>

namespace tool {

namespace {

// Writes value in lowercase hexadecimal with at least minDigits digits (at
// most 4) to out and returns the end, as "%0*x" would.
char* putHex(char* out, std::uint32_t value, int minDigits) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// One listing line, "%-11s  %02x %02x SIZE:%04x\n", formatted by hand: it is
// written for every file, and a general formatter costs more than the rest
// of the line's work.
void writeListingLine(std::FILE* listing, const char* name, std::uint32_t t, std::uint32_t r,
                      std::uint32_t size) {
  char line[48];  // at most 11 + 2 + 4 + 1 + 2 + 6 + 8 + 1 = 35 bytes
  char* out = line;
  // A name has at most 11 bytes: its 12-byte field holds a zero byte.
  for (const char* from = name; *from != '\0' && out < line + 11; ++from) *out++ = *from;
  while (out < line + 11) *out++ = ' ';
  *out++ = ' ';
  *out++ = ' ';
  out = putHex(out, t, 2);
  *out++ = ' ';
  out = putHex(out, r, 2);
  for (const char* from = " SIZE:"; *from != '\0'; ++from) *out++ = *from;
  out = putHex(out, size, 4);
  *out++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(out - line), listing);
}

}  // namespace

EntryKind readDirectoryEntry(const std::uint8_t* raw, DirectoryEntry& entry) {
  // An entry is in use only if its 12 name bytes hold a zero byte; only then
  // can a leading 0xFF mark the end of the directory.
  const void* zero = std::memchr(raw, 0, 12);
  if (zero == nullptr) return EntryKind::Unused;
  if (raw[0] == 0xFF) return EntryKind::End;
  std::memcpy(entry.name, raw, 12);
  entry.first = static_cast<std::uint16_t>(raw[12] | raw[13] << 8);
  entry.last = static_cast<std::uint16_t>(raw[14] | raw[15] << 8);
  return EntryKind::File;
}

std::int32_t listImageDirectory(d88::D88Image& image, const std::uint8_t* block,
                                std::int32_t length, const OutputFolder& folder,
                                std::FILE* listing) {
  std::int32_t entries = length / kDirectoryEntrySize;
  if (entries > kDirectoryBlockSize / kDirectoryEntrySize) {
    entries = kDirectoryBlockSize / kDirectoryEntrySize;
  }
  std::int32_t failures = 0;
  for (std::int32_t e = 0; e < entries; ++e) {
    DirectoryEntry entry;
    EntryKind kind = readDirectoryEntry(block + kDirectoryEntrySize * e, entry);
    if (kind == EntryKind::Unused) continue;
    if (kind == EntryKind::End) break;
    std::int32_t size = (static_cast<std::int32_t>(entry.last) - entry.first + 1) * kClusterSize;
    std::int32_t t = entry.first / 5;
    std::int32_t r = entry.first % 5 + 1;
    writeListingLine(listing, entry.name, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(r),
                     static_cast<std::uint32_t>(size));
    if (extractFile(image, entry.name, t, t / 2, t % 2, r, 3, size, folder) ==
        ExtractResult::Failed) {
      ++failures;
    }
  }
  return failures;
}

}  // namespace tool
