/*
 * Runs the child's half of the exchange: it opens the channel, finds the role the request names,
 * serves it and ends the process. While a role works, the library code reports its calls to the
 * Session as the observer, and the Session writes them straight into shared memory, where the
 * parent can still read them after a crash. Replies go the other way from requests, matched by
 * number and stamped with the parent's nonce.
 */
#include "host/child/session.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/library/guarded_pins.h"

namespace host::child {
namespace {

HANDLE handleFrom(const std::string& text) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // The whole text must be a decimal number; an empty text or trailing characters give a null
  // handle.
  return end && *end == '\0' && !text.empty() ? reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v))
                                              : nullptr;
}

nlohmann::json parsed(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

}  // namespace

// The observer is a bare pointer to this object, so it is withdrawn before the object goes.
Session::~Session() { library::setCallObserver(nullptr); }

bool Session::open(const std::vector<std::string>& handles) {
  if (handles.size() != 3) return false;
  if (!channel_.open(handleFrom(handles[0]), handleFrom(handles[1]), handleFrom(handles[2]))) return false;
  request_ = parsed(channel_.request());
  library::setCallObserver(this);
  // Set last, once the request is read: the parent's time limits count from here.
  channel_.status().ready = 1;
  return true;
}

bool Session::next() {
  const std::uint32_t replied = channel_.status().replied;
  // An old signal can wake the wait, so the number decides. If the current request has not been
  // replied to, this returns at once with that same request.
  while (channel_.header().requestNumber == replied)
    if (WaitForSingleObject(channel_.toChild(), INFINITE) != WAIT_OBJECT_0) return false;
  request_ = parsed(channel_.request());
  return true;
}

void Session::reply(nlohmann::json reply) {
  reply["nonce"] = channel_.header().nonce;
  // Text from a library may hold bytes that are not UTF-8: replaced, not fatal.
  if (!channel_.writeReply(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
    channel_.writeReply(
        nlohmann::json{{"nonce", channel_.header().nonce}, {"error", "the reply is too long"}}.dump());
  // The text must be in place before the number, and the number before the event, since the parent
  // reads in the opposite order.
  channel_.status().replied = channel_.header().requestNumber;
  SetEvent(channel_.toParent());
}

void Session::loaded(const void* module) {
  const auto* base = static_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The image size comes from the library's own 32-bit header, which is found at the offset its
  // DOS header gives.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  channel_.status().libraryBase = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base));
  channel_.status().libraryEnd = channel_.status().libraryBase + nt->OptionalHeader.SizeOfImage;
}

void Session::memory(const void* in, const void* out, const void* user) {
  const void* given[3] = {in, out, user};
  volatile Status& status = channel_.status();
  for (int i = 0; i < 3; ++i) {
    library::GuardedRegion r{0, 0, 0};
    // An array that is null leaves a region of zeros, and the parent skips a region that begins at
    // 0.
    if (given[i]) library::regionOf(given[i], r);
    status.memory[i][0] = static_cast<std::uint32_t>(r.begin);
    status.memory[i][1] = static_cast<std::uint32_t>(r.end);
    status.memory[i][2] = static_cast<std::uint32_t>(r.pins);
  }
}

void Session::noteCycle(std::uint64_t cycle) { channel_.status().cycle = static_cast<std::uint32_t>(cycle); }

void Session::publishContext(const nlohmann::json& context) {
  const std::string text = context.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A context that does not fit is dropped whole. The layout is a 4-byte length and then the text,
  // as Supervisor::context reads it.
  if (dataBytes() < 4 + text.size()) return;
  const auto n = static_cast<std::uint32_t>(text.size());
  std::memcpy(data(), &n, 4);
  std::memcpy(data() + 4, text.data(), n);
}

void Session::step() { channel_.status().progress = channel_.status().progress + 1; }

void Session::threadStarting(library::Phase p) {
  volatile Status& s = channel_.status();
  // Only the first thread counts; later ones do not overwrite its phase.
  if (s.threadPhase == 0) s.threadPhase = static_cast<std::uint32_t>(p);
}

void Session::enter(library::Phase p) {
  volatile Status& s = channel_.status();
  s.phase = static_cast<std::uint32_t>(p);
  s.inCall = 1;
  s.progress = s.progress + 1;
}

void Session::leave(library::Phase) {
  // The phase is left standing, so that the parent can name the last call when something fails
  // after it returned.
  volatile Status& s = channel_.status();
  s.inCall = 0;
  s.progress = s.progress + 1;
}

void Session::finish() {
  // The parent accepts the exit only with both this flag and the exit code kChildDone.
  channel_.status().finished = 1;
  library::setCallObserver(nullptr);
  // Not ExitProcess: nothing of the library may run after it was unloaded.
  TerminateProcess(GetCurrentProcess(), kChildDone);
  // Keeps the promise not to return, should control get past the termination.
  for (;;) Sleep(INFINITE);
}

int runChild(const std::vector<std::string>& handles, const std::vector<Role>& roles) {
  Session session;
  // Without a channel there is nobody to reply to, so the exit code is the only sign.
  if (!session.open(handles)) return 2;
  const nlohmann::json& request = session.request();
  const std::string role = request.is_object() ? request.value("role", "") : "";
  for (const Role& r : roles)
    if (role == r.name) {
      try {
        r.serve(session);
      } catch (const std::exception& e) {
        // An exception from a role becomes an "error" reply, and the process still ends in the
        // regular way.
        session.reply({{"error", std::string("blockhost's child failed: ") + e.what()}});
      }
      session.finish();
    }
  session.reply({{"error", "no role named '" + role + "'"}});
  session.finish();
}

}  // namespace host::child
