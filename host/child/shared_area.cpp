/*
 * Creates a section backed by the paging file and maps it whole into this process; the destructor
 * undoes whichever of the two steps succeeded.
 */
#include "host/child/shared_area.h"

namespace host::child {

SharedArea::~SharedArea() {
  if (local_) UnmapViewOfFile(local_);
  if (section_) CloseHandle(section_);
}

bool SharedArea::create(std::size_t bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
  bytes = (bytes + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                nullptr);
  if (!section_) return false;
  local_ = static_cast<unsigned char*>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  bytes_ = local_ ? bytes : 0;
  return local_ != nullptr;
}

}  // namespace host::child
