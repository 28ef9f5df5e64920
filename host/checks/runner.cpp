/*
 * Runs one check and turns whatever happens into a CheckRun. The parent sends the check's name and
 * parameters to a child as JSON; the child looks the name up in the same table, runs the check and
 * replies with its outcome. While it runs, the check publishes its context and cycle through a
 * session pointer shared by this file, which the parent reads back to describe a crash or a hang.
 */
#include "host/checks/runner.h"

#include "host/checks/context.h"
#include "host/child/supervisor.h"

namespace host::checks {
namespace {

// Not owned; null outside serveCheck's run of a check, which turns publishing into a no-op, as
// under runHere.
child::Session* g_session = nullptr;

// Compares whole names, unlike the pattern search in choose.
const Check* named(const std::string& name) {
  for (const Check& c : registry())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

void setSession(child::Session* session) { g_session = session; }

void publishContext(const nlohmann::json& context) {
  if (g_session) g_session->publishContext(context);
}

void publishCycle(std::uint64_t cycle) {
  if (g_session) g_session->noteCycle(cycle);
}

CheckRun runInChild(const Check& check, const std::string& library, const Parameters& p, double seconds) {
  child::Supervisor supervisor(64 * 1024);
  child::Limits limits;
  // A call may take `seconds`; the check as a whole, of thousands of
  // calls, ten times that and what its cycles need.
  limits.callSeconds = seconds;
  // With `seconds` at 5, fuzz at 20000 cycles gets 50 + 10 = 60 s, and a check without a time per
  // cycle gets 50 s.
  limits.wholeSeconds = 10 * seconds + check.secondsPerCycle * static_cast<double>(p.cycles);
  std::string error;
  const nlohmann::json request = {
      {"role", "check"}, {"check", check.name}, {"library", library}, {"cycles", p.cycles}, {"seed", p.seed}};
  // The only result with `started` false; every later failure counts against the library.
  if (!supervisor.start(request, limits, error)) return {false, false, error};
  nlohmann::json reply;
  child::Verdict verdict;
  if (!supervisor.awaitReply(reply, verdict)) {
    std::string detail = verdict.what;
    if (check.describeFault)
      if (const std::string more = check.describeFault(supervisor.context(), supervisor.cycle());
          !more.empty())
        detail += "; " + more;
    return {true, false, detail};
  }
  // Types are tested before the values are read, because get would throw on a wrong one.
  if (reply.contains("error") || !reply.contains("ok") || !reply["ok"].is_boolean() ||
      !reply.contains("detail") || !reply["detail"].is_string())
    return {true, false, reply.value("error", std::string("the check's child replied what it should not"))};
  // The outcome is held until the child has ended: a crash after an ok reply still fails the
  // check.
  CheckRun run{true, reply["ok"].get<bool>(), reply["detail"].get<std::string>()};
  // Unloading the library is part of every check.
  if (!supervisor.awaitEnd(verdict)) return {true, false, verdict.what};
  return run;
}

CheckRun runHere(const Check& check, const std::string& library, const Parameters& p) {
  const Outcome o = check.run(library, p);
  return {true, o.ok, o.detail};
}

void serveCheck(child::Session& session) {
  const nlohmann::json& r = session.request();
  const Check* check = named(r.value("check", ""));
  // The parent turns this error reply into a failed check with the message as its detail.
  if (!check) {
    session.reply({{"error", "no check named " + r.value("check", std::string())}});
    return;
  }
  Parameters p;
  p.cycles = r.value("cycles", p.cycles);
  p.seed = r.value("seed", p.seed);
  setSession(&session);
  const Outcome o = check->run(r.value("library", ""), p);
  setSession(nullptr);
  session.reply({{"ok", o.ok}, {"detail", o.detail}});
}

}  // namespace host::checks
