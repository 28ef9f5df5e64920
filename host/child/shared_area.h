// Memory shared by blockhost and its child: one section that the parent
// makes and maps, and that a call of the parent's maps into the child. The
// parent reads and writes it through its own view, only while the child
// is stopped at a debugger's event; pages of the child's view may be
// read-only or forbidden to the child. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace host::child {

class SharedArea {
 public:
  SharedArea() = default;
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  // A section of `bytes` (whole pages), mapped here.
  bool create(std::size_t bytes);
  HANDLE section() const { return section_; }
  std::size_t size() const { return bytes_; }

  // Where the child mapped it.
  void setRemote(std::uint32_t base) { remote_ = base; }
  std::uint32_t remote() const { return remote_; }

  unsigned char* local() const { return local_; }
  std::uint32_t toRemote(const void* local) const {
    return remote_ + static_cast<std::uint32_t>(static_cast<const unsigned char*>(local) - local_);
  }
  unsigned char* toLocal(std::uint32_t remote) const { return local_ + (remote - remote_); }
  // Whether child addresses [begin, end) lie in or touch the area.
  bool contains(std::uint32_t begin, std::uint32_t end) const {
    return begin >= remote_ && end <= remote_ + bytes_ && begin <= end;
  }
  bool overlaps(std::uint32_t begin, std::uint32_t end) const {
    return remote_ != 0 && begin < remote_ + bytes_ && end > remote_;
  }

 private:
  HANDLE section_ = nullptr;
  unsigned char* local_ = nullptr;
  std::size_t bytes_ = 0;
  std::uint32_t remote_ = 0;
};

}  // namespace host::child
