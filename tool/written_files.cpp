#include "tool/written_files.h"

#include <cstring>

namespace tool {

bool sameNameOnHost(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void WrittenFiles::clear() {
  count_ = 0;
  for (std::int16_t& slot : slots_) slot = -1;
  for (std::int16_t& slot : nameSlots_) slot = -1;
}

std::int32_t WrittenFiles::slotOf(const host::FileId& id) const {
  std::uint64_t hash = (id.file ^ id.device * 0x9E3779B97F4A7C15u) * 0xFF51AFD7ED558CCDu;
  std::int32_t slot = static_cast<std::int32_t>(hash >> 52) & (kSlots - 1);
  // The slot of id, or the free slot where it would go.
  while (slots_[slot] >= 0 && !(files_[slots_[slot]].id == id)) slot = (slot + 1) & (kSlots - 1);
  return slot;
}

std::int32_t WrittenFiles::nameSlotOf(const char* folder, const char* hostName) const {
  // FNV-1a over the folder, a separator no name holds, and the name.
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](const char* s) {
    for (; *s != '\0'; ++s) hash = (hash ^ static_cast<unsigned char>(*s)) * 16777619u;
  };
  mix(folder);
  hash = (hash ^ '/') * 16777619u;
  mix(hostName);
  std::int32_t slot = static_cast<std::int32_t>(hash >> 20) & (kSlots - 1);
  while (nameSlots_[slot] >= 0) {
    const WrittenFile& file = files_[nameSlots_[slot]];
    if (std::strcmp(file.folder, folder) == 0 && sameNameOnHost(file.hostName, hostName)) break;
    slot = (slot + 1) & (kSlots - 1);
  }
  return slot;
}

void WrittenFiles::enter(std::int32_t index) {
  // A file of the same identity as one written before has taken its place
  // (the earlier was removed, and the host gave its identity anew).
  slots_[slotOf(files_[index].id)] = static_cast<std::int16_t>(index);
}

WrittenFile* WrittenFiles::findByName(const char* folder, const char* hostName) {
  std::int32_t slot = nameSlotOf(folder, hostName);
  if (nameSlots_[slot] < 0) return nullptr;
  WrittenFile& file = files_[nameSlots_[slot]];
  return file.there ? &file : nullptr;
}

WrittenFile* WrittenFiles::identify(const host::FileId& id) {
  std::int32_t slot = slotOf(id);
  if (slots_[slot] < 0) return nullptr;
  WrittenFile& file = files_[slots_[slot]];
  if (!file.there) return nullptr;
  // The identity alone may be one the host has given anew, after another
  // run replaced the file: only the file's own name leading to it now
  // makes it the file in the way.
  host::FileId now{};
  if (!host::fileIdOf(file.folder, file.hostName, now) || !(now == id)) return nullptr;
  return &file;
}

WrittenFile* WrittenFiles::findBySlot(const char* folder, std::int32_t slot) {
  for (std::int32_t k = count_; k-- > 0;) {
    WrittenFile& file = files_[k];
    if (file.slot == slot && file.there && std::strcmp(file.folder, folder) == 0) return &file;
  }
  return nullptr;
}

void WrittenFiles::add(const host::FileId& id, bool known, const char* folder, const char* number,
                       const char* name, const char* hostName, std::int32_t slot) {
  if (count_ == kMaxWrittenFiles) return;
  WrittenFile& file = files_[count_];
  file.id = id;
  std::strncpy(file.folder, folder, sizeof file.folder - 1);
  file.folder[sizeof file.folder - 1] = '\0';
  std::strncpy(file.number, number, sizeof file.number - 1);
  file.number[sizeof file.number - 1] = '\0';
  std::strncpy(file.name, name, sizeof file.name - 1);
  file.name[sizeof file.name - 1] = '\0';
  std::strncpy(file.hostName, hostName, sizeof file.hostName - 1);
  file.hostName[sizeof file.hostName - 1] = '\0';
  file.slot = slot;
  file.there = true;
  if (known) enter(count_);
  // The latest file of a name in a folder is the one a later entry of that
  // name replaces.
  nameSlots_[nameSlotOf(file.folder, file.hostName)] = static_cast<std::int16_t>(count_);
  ++count_;
}

}  // namespace tool
