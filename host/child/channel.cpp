/*
 * Lays out and opens the shared memory over which parent and child talk: header, request area,
 * reply area, then stream data, at fixed offsets. The parent calls create and passes the three
 * handle values on; the child calls open with them. The write methods store the text first and its
 * length after, and leave waking the other side to the caller.
 */
#include "host/child/channel.h"

#include <cstring>

namespace host::child {

Channel::~Channel() {
  if (view_) UnmapViewOfFile(view_);
  for (HANDLE h : {mapping_, toChild_, toParent_})
    if (h) CloseHandle(h);
}

bool Channel::create(std::size_t dataBytes) {
  // TRUE makes the handles inheritable, so the same values are valid in a child created with
  // handle inheritance.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const std::uint64_t total = kHeaderBytes + kRequestCapacity + kReplyCapacity + dataBytes;
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                                static_cast<DWORD>(total >> 32), static_cast<DWORD>(total), nullptr);
  // Auto-reset events: one successful wait uses up the signal, so waiters must also check the
  // request numbers in the header.
  toChild_ = CreateEventW(&inherited, FALSE, FALSE, nullptr);
  toParent_ = CreateEventW(&inherited, FALSE, FALSE, nullptr);
  if (!mapping_ || !toChild_ || !toParent_) return false;
  view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  dataBytes_ = dataBytes;
  if (!view_) return false;
  std::memset(view_, 0, kHeaderBytes);
  header().magic = kMagic;
  return true;
}

bool Channel::open(HANDLE mapping, HANDLE toChild, HANDLE toParent) {
  mapping_ = mapping, toChild_ = toChild, toParent_ = toParent;
  view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  // The magic number shows that the handle really leads to a mapping made by create.
  if (!view_ || header().magic != kMagic) return false;
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(view_, &info, sizeof info);
  const std::size_t fixed = kHeaderBytes + kRequestCapacity + kReplyCapacity;
  // The region is measured in whole pages, so the child may see more than was asked for: 100 data
  // bytes show up here as 4096.
  dataBytes_ = info.RegionSize > fixed ? info.RegionSize - fixed : 0;
  return true;
}

bool Channel::writeRequest(const std::string& json) {
  if (json.size() > kRequestCapacity) return false;
  std::memcpy(static_cast<char*>(view_) + kHeaderBytes, json.data(), json.size());
  header().requestBytes = static_cast<std::uint32_t>(json.size());
  return true;
}

bool Channel::writeReply(const std::string& json) {
  if (json.size() > kReplyCapacity) return false;
  std::memcpy(static_cast<char*>(view_) + kHeaderBytes + kRequestCapacity, json.data(), json.size());
  header().replyBytes = static_cast<std::uint32_t>(json.size());
  return true;
}

std::string Channel::request() {
  const std::size_t n = header().requestBytes;
  // The length comes from shared memory, so it is cut to the area and can never lead the read
  // beyond it.
  return std::string(static_cast<const char*>(view_) + kHeaderBytes,
                     n < kRequestCapacity ? n : kRequestCapacity);
}

std::string Channel::reply() {
  const std::size_t n = header().replyBytes;
  return std::string(static_cast<const char*>(view_) + kHeaderBytes + kRequestCapacity,
                     n < kReplyCapacity ? n : kReplyCapacity);
}

}  // namespace host::child
