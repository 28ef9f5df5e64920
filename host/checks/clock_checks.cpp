// The clock a library reads: the local time through GetLocalTime, which a
// host sets, and no other clock, whose readings would make a run depend on
// when it ran.
#include "host/checks/groups.h"
#include "host/checks/special_values.h"
#include "host/checks/subject.h"
#include "host/library/clock.h"

namespace host::checks {

Outcome clockCheck(const std::string& path, const Parameters&) {
  Subject s(path);
  if (!s.loaded()) return {false, s.error};
  const int before = library::clock::reads();
  library::Instance x = s.instance();
  run(s, x, 12, 0);
  library::Instance y = s.instance();
  run(s, y, special::all().size(), 0, &special::all());
  if (const char* other = library::clock::otherClockRead())
    return {false, std::string("reads the time through ") + other +
                       ", which a host cannot set: the local time is GetLocalTime's"};
  return {true, library::clock::reads() > before ? "reads the local time through GetLocalTime alone"
                                                 : "reads no clock"};
}

}  // namespace host::checks
