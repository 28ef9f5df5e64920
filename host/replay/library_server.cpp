// The child's side of a replay: loads the library, reads its pins, then
// runs each batch of cycles the parent sends, with the clock of each.
#include <windows.h>

#include <cstring>

#include "host/child/ask.h"
#include "host/library/block_library.h"
#include "host/library/clock.h"
#include "host/library/guarded_pins.h"
#include "host/library/pins.h"
#include "host/replay/replay.h"

namespace host::replay {

void serveReplay(child::Session& session) {
  const nlohmann::json request = session.request();
  library::BlockLibrary lib;
  if (!child::loadRequested(session, lib)) return;
  const library::PinNames pins = library::readPins(lib);
  if (!child::replyBreach(session, lib)) return;
  session.reply(library::toJson(pins));
  const std::size_t inputs = pins.inputNames.size(), outputs = pins.outputNames.size();
  lib.settings.controlWord = static_cast<std::uint16_t>(request.value("controlWord", 0x037F));
  library::Instance x(inputs, outputs);
  constexpr std::size_t kClockBytes = sizeof(SYSTEMTIME);
  const std::size_t record = kClockBytes + 10 * inputs, half = session.dataBytes() / 2;
  // The library's clock is blockhost's: the cycles' times where they have
  // them, this computer's where they do not; any other clock it reads is
  // noticed.
  library::clock::simulate(lib.module());
  library::clock::probeOthers(lib.module());
  bool started = false, clockChosen = false;
  std::uint64_t cycle = 0;
  while (session.next()) {
    const nlohmann::json& r = session.request();
    if (r.value("end", false)) {
      if (started) lib.simStop();
      nlohmann::json reply = {{"stopped", true}, {"clockReads", library::clock::reads()}};
      if (const char* other = library::clock::otherClockRead()) reply["otherClock"] = other;
      session.reply(reply);
      return;
    }
    const std::size_t n = r.value("batch", std::size_t{0});
    const unsigned which = r.value("half", 0u);
    const bool timed = r.value("timed", false);
    if (which > 1 || n * (record + 10 * outputs) > half) {
      session.reply({{"error", "a batch larger than its half of the shared area"}});
      return;
    }
    if (!clockChosen) library::clock::showRealTime(!timed), clockChosen = true;
    unsigned char* data = session.data() + which * half;
    nlohmann::json done = {{"done", n}};
    for (std::size_t i = 0; i < n; ++i, ++cycle) {
      if (timed) {
        SYSTEMTIME t;
        std::memcpy(&t, data + i * record, kClockBytes);
        library::clock::set(t);
      }
      if (inputs) std::memcpy(x.in.data(), data + i * record + kClockBytes, 10 * inputs);
      session.noteCycle(cycle);
      if (!started) lib.simStart(x.in.data(), x.out.data(), x.user.data());
      started = true;
      lib.calculate(x.in.data(), x.out.data(), x.user.data());
      if (!lib.breaches.empty()) {
        done = {{"done", i}, {"callBreach", lib.breaches.front()}};
        break;
      }
      if (timed && cycle == 0 && library::clock::otherClockRead()) {
        done = {{"done", i}, {"otherClock", library::clock::otherClockRead()}};
        break;
      }
      if (outputs) std::memcpy(data + n * record + i * 10 * outputs, x.out.data(), 10 * outputs);
    }
    session.reply(done);
    if (done.contains("callBreach") || done.contains("otherClock")) return;
  }
}

}  // namespace host::replay
