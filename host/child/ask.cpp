/*
 * Carries out both ends of one exchange between the command and its child process. The child loads
 * the library and answers with a keyed object when loading or a call went wrong; the parent waits
 * through the Supervisor and turns such a key, or a verdict in place of a reply, into a failure. A
 * reply with none of these keys is passed on to the caller, who still has to check its contents.
 */
#include "host/child/ask.h"

namespace host::child {

bool loadRequested(Session& session, library::BlockLibrary& lib) {
  std::string error;
  // value() throws when the request is not a JSON object; in a role served by runChild that ends
  // as an "error" reply.
  if (lib.load(session.request().value("library", ""), error)) return true;
  session.reply({{"loadError", error}});
  return false;
}

bool replyBreach(Session& session, const library::BlockLibrary& lib) {
  if (lib.breaches.empty()) return true;
  // Only the first breach is sent, as one failure is all the parent reports.
  session.reply({{"breach", lib.breaches.front()}});
  return false;
}

text::Failure unreadable(const std::string& library) {
  return text::libraryError(library + ": the child's reply cannot be read");
}

bool answer(Supervisor& child, const std::string& library, nlohmann::json& reply, text::Failure& failure) {
  Verdict verdict;
  // No usable reply came: the verdict says whether the child crashed, hung or ended, and the
  // library is blamed.
  if (!child.awaitReply(reply, verdict)) {
    failure = text::libraryError(library + ": " + verdict.what);
    return false;
  }
  if (reply.contains("loadError")) {
    // The loader's text is used alone, without the library's name in front. A value that is not a
    // string gets a fixed text, because get would throw on it.
    failure = text::inputError(reply["loadError"].is_string() ? reply["loadError"].get<std::string>()
                                                              : library + ": cannot be loaded");
    return false;
  }
  if (reply.contains("breach")) {
    failure = text::libraryError(
        library + ": " +
        (reply["breach"].is_string() ? reply["breach"].get<std::string>() : "broke the convention"));
    return false;
  }
  if (reply.contains("error")) {
    failure = text::libraryError(
        library + ": " +
        (reply["error"].is_string() ? reply["error"].get<std::string>() : "the child failed"));
    return false;
  }
  return true;
}

bool ask(Supervisor& child, const nlohmann::json& request, const Limits& limits, const std::string& library,
         nlohmann::json& reply, text::Failure& failure) {
  std::string error;
  if (!child.start(request, limits, error)) {
    // The child never ran, so this is a usage error and not the library's failure.
    failure = text::usageError(error);
    return false;
  }
  return answer(child, library, reply, failure);
}

bool end(Supervisor& child, const std::string& library, text::Failure& failure) {
  Verdict verdict;
  if (child.awaitEnd(verdict)) return true;
  failure = text::libraryError(library + ": " + verdict.what);
  return false;
}

}  // namespace host::child
