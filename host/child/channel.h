// The channel between blockhost and a supervised child: one shared memory
// mapping that holds the parent's request, the child's reply, the child's
// status (what the library is doing now) and a data area for streams of
// cycles, with one event each way. Requests and replies are JSON texts.
// The parent trusts nothing the child writes beyond what it checks: a
// library in the child can write anywhere in its process. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace host::child {

// What the child keeps up to date while it works, for the parent to read
// at any moment.
struct Status {
  std::uint32_t phase;     // a library::Phase
  std::uint32_t inCall;    // 1 while a call into the library is in progress
  std::uint32_t progress;  // counts every entry into and return from a call, and measuring steps
  std::uint32_t replied;   // the number of the request last replied to
  std::uint32_t ready;     // 1 once the child runs and has read its request
  std::uint32_t finished;  // 1 once the child is done with the library, just before it ends
  std::uint32_t cycle;     // the cycle in progress, where a command has cycles
  std::uint32_t libraryBase, libraryEnd;  // where the library's image lies, once loaded
  // The memory of the call in progress: the input, output and user arrays
  // (for a name, its buffer first), each its first and end address and
  // the pins it holds.
  std::uint32_t memory[3][3];
  // The phase the library started its first thread in (a library::Phase),
  // as the child saw it; 0 until then.
  std::uint32_t threadPhase;
};

struct Header {
  std::uint32_t magic;
  std::uint32_t requestNumber;  // counts the parent's requests, from 1
  std::uint64_t nonce;          // the parent's, repeated in every reply
  std::uint32_t requestBytes, replyBytes;
  Status status;
};

inline constexpr std::uint32_t kMagic = 0x484B4C42;  // "BLKH"
inline constexpr std::size_t kRequestCapacity = 256 * 1024;
inline constexpr std::size_t kReplyCapacity = 1024 * 1024;
inline constexpr std::size_t kHeaderBytes = 4096;
// The exit code of a child that ended as it should.
inline constexpr DWORD kChildDone = 0x0B10C0DE;

class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // The parent's side: a new mapping with `dataBytes` for streams and two
  // inheritable events.
  bool create(std::size_t dataBytes);
  // The child's side, from the handles on its command line.
  bool open(HANDLE mapping, HANDLE toChild, HANDLE toParent);

  Header& header() { return *static_cast<Header*>(view_); }
  volatile Status& status() { return header().status; }
  unsigned char* data() {
    return static_cast<unsigned char*>(view_) + kHeaderBytes + kRequestCapacity + kReplyCapacity;
  }
  std::size_t dataBytes() const { return dataBytes_; }

  // Writes a text to the request or the reply area; false when it is too long.
  bool writeRequest(const std::string& json);
  bool writeReply(const std::string& json);
  // The text in an area, cut to the area's size whatever the header says.
  std::string request();
  std::string reply();

  HANDLE mapping() const { return mapping_; }
  HANDLE toChild() const { return toChild_; }
  HANDLE toParent() const { return toParent_; }

 private:
  HANDLE mapping_ = nullptr, toChild_ = nullptr, toParent_ = nullptr;
  void* view_ = nullptr;
  std::size_t dataBytes_ = 0;
};

}  // namespace host::child
