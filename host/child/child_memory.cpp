/*
 * Hands out pieces of the area shared with the child, each pushed up against a page without
 * access, so that running past its end faults. take prefers a freed run of pages to new ones, and
 * the regions in use are published to the Debuggee after each change.
 */
#include "host/child/child_memory.h"

namespace host::child {

ChildMemory::ChildMemory(Debuggee& child, std::size_t scratch) : child_(child), scratch_(scratch) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  page_ = info.dwPageSize;
  // The scratch bytes keep the first pages, rounded up: with 4096-byte pages, 5000 bytes take
  // pages 0 and 1, and pieces start at page 2.
  nextPage_ = static_cast<std::uint32_t>((scratch + page_ - 1) / page_);
}

Piece ChildMemory::take(std::size_t bytes, std::size_t after, bool readOnly, RegionRole role,
                        std::size_t pins, std::size_t lead) {
  // The added page is the fence: 100 bytes with nothing after them take two pages of 4096.
  const auto pages = static_cast<std::uint32_t>((bytes + after + page_ - 1) / page_ + 1);
  Held* h = nullptr;
  // A reused run keeps the protection set when it was first cut, so both its page count and
  // readOnly must match. Its old contents are not cleared here.
  for (Held& k : held_)
    if (k.free && k.pages == pages && k.readOnly == readOnly) {
      h = &k;
      break;
    }
  SharedArea& area = child_.shared();
  if (!h) {
    // With no room left the caller gets an empty Piece.
    if ((nextPage_ + pages) * page_ > area.size()) return {};
    held_.push_back({nextPage_, pages, readOnly, false, {}});
    h = &held_.back();
    nextPage_ += pages;
    const std::uint32_t base = area.remote() + static_cast<std::uint32_t>(h->first * page_);
    child_.protect(base, (pages - 1) * page_, readOnly ? PAGE_READONLY : PAGE_READWRITE);
    child_.protect(base + static_cast<std::uint32_t>((pages - 1) * page_), page_, PAGE_NOACCESS);
  }
  h->free = false;
  const std::size_t fence = (h->first + pages - 1) * page_;
  Piece p;
  p.bytes = bytes;
  p.after = after;
  // Counted back from the fence: if that starts at offset 12288, 100 bytes with after 0 begin at
  // 12188.
  p.data = area.local() + fence - after - bytes;
  p.remote = area.toRemote(p.data);
  h->region = {role, p.remote + static_cast<std::uint32_t>(lead),
               p.remote + static_cast<std::uint32_t>(bytes),
               area.remote() + static_cast<std::uint32_t>(fence + page_), pins};
  publish();
  return p;
}

void ChildMemory::give(const Piece& piece) {
  for (Held& h : held_)
    if (!h.free && h.region.begin == piece.remote) h.free = true;
  publish();
}

void ChildMemory::publish() {
  std::vector<Region> regions;
  for (const Held& h : held_)
    if (!h.free) regions.push_back(h.region);
  child_.setRegions(std::move(regions));
}

}  // namespace host::child
