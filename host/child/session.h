// The child's side of a supervised child: it reads its request, keeps its
// status up to date around every call into the library (it is the
// process's CallObserver), writes its replies, and ends with the exit code
// that tells the parent it finished. Windows only.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/child/channel.h"
#include "host/library/phase.h"

namespace host::child {

class Session : public library::CallObserver {
 public:
  Session() = default;
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the channel named by the child's arguments (the mapping and the
  // two events, as decimal handles). False when they name none.
  bool open(const std::vector<std::string>& handles);

  // The parent's request: as parsed, null when it is not JSON.
  const nlohmann::json& request() const { return request_; }
  // Waits for the parent's next request; false when the parent is gone.
  bool next();
  // Replies to the request.
  void reply(nlohmann::json reply);

  unsigned char* data() { return channel_.data(); }
  std::size_t dataBytes() const { return channel_.dataBytes(); }

  // Where the library lies, and the memory its calls are given, for the
  // parent's report of a fault.
  void loaded(const void* base) override;
  void memory(const void* in, const void* out, const void* user) override;
  void threadStarting(library::Phase p) override;
  void noteCycle(std::uint64_t cycle);
  // What the work is about, for the parent's report of a fault in it
  // (kept in the data area, which it must then not use otherwise).
  void publishContext(const nlohmann::json& context);
  // Shows the parent that a long stretch of work within a call goes on.
  void step();

  void enter(library::Phase p) override;
  void leave(library::Phase p) override;

  // Done with the library: ends the process at once with the exit code the
  // parent waits for.
  [[noreturn]] void finish();

 private:
  Channel channel_;
  nlohmann::json request_;
};

// The work a child can be asked to do, by the role its request names.
struct Role {
  const char* name;
  void (*serve)(Session& session);
};

// The entry of `blockhost --child MAP TO_CHILD TO_PARENT`: serves the
// request with the role it names and ends the process.
int runChild(const std::vector<std::string>& handles, const std::vector<Role>& roles);

}  // namespace host::child
