// The child's side of a replay: loads the library, reads its pins, then
// runs each batch of cycles the parent sends, with the clock of each.
#include <windows.h>

#include <cstring>

#include "host/library/block_library.h"
#include "host/library/clock.h"
#include "host/library/guarded_pins.h"
#include "host/library/pins.h"
#include "host/replay/replay.h"

namespace host::replay {

void serveReplay(child::Session& session) {
  const nlohmann::json request = session.request();
  library::BlockLibrary lib;
  std::string error;
  if (!lib.load(request.value("library", ""), error)) {
    session.reply({{"loadError", error}});
    return;
  }
  const library::Pins pins = library::readPins(lib);
  if (!lib.breaches.empty()) {
    session.reply({{"breach", lib.breaches.front()}});
    return;
  }
  session.reply(library::toJson(pins));
  const std::size_t inputs = pins.inputNames.size(), outputs = pins.outputNames.size();
  lib.settings.controlWord = static_cast<std::uint16_t>(request.value("controlWord", 0x037F));
  library::Instance x(inputs, outputs);
  constexpr std::size_t kClockBytes = sizeof(SYSTEMTIME);
  const std::size_t record = kClockBytes + 10 * inputs;
  bool started = false, redirected = false;
  std::uint64_t cycle = 0;
  while (session.next()) {
    const nlohmann::json& r = session.request();
    if (r.value("end", false)) {
      if (started) lib.simStop();
      session.reply({{"stopped", true}});
      return;
    }
    const std::size_t n = r.value("batch", std::size_t{0});
    const bool timed = r.value("timed", false);
    if (n * (record + 10 * outputs) > session.dataBytes()) {
      session.reply({{"error", "a batch larger than the shared area"}});
      return;
    }
    if (timed && !redirected) {
      // Any other clock the library reads is noticed after the first cycle.
      library::clock::simulate(lib.module());
      library::clock::probeOthers(lib.module());
      redirected = true;
    }
    unsigned char* data = session.data();
    nlohmann::json done = {{"done", n}};
    for (std::size_t i = 0; i < n; ++i, ++cycle) {
      SYSTEMTIME t;
      std::memcpy(&t, data + i * record, kClockBytes);
      if (timed) library::clock::set(t);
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
