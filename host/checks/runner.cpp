/*
 * Runs one check on a fresh Subject and turns each way it can end, an outcome, a LibraryFault or a
 * NotRun, into a CheckRun.
 */
#include "host/checks/runner.h"

#include "host/checks/subject.h"

namespace host::checks {

CheckRun runCheck(const Check& check, const std::string& library, const Parameters& p) {
  Subject s;
  try {
    const Outcome o = check.run(s, library, p);
    if (!o.ok()) return {CheckRun::Status::Failed, *o.finding};
    // Unloading is part of every check.
    if (s.lib && s.lib->module()) s.lib->unload();
    return {CheckRun::Status::Passed, o.found};
  } catch (const child::LibraryFault& fault) {
    // A fault during the unload above lands here too, so a check that found nothing can still
    // fail.
    return {CheckRun::Status::Failed, fault.finding.what};
  } catch (const NotRun& n) {
    return {CheckRun::Status::NotRun, n.failure.message};
  }
}

}  // namespace host::checks
