// The usual exchange with a supervised child: start it with a request,
// wait for its reply, and turn what may come instead into the command's
// failure. A child replies "loadError" when the loader refused the library
// (an unsound input, exit status 2) and "breach" when a call broke the
// convention (the library's failure, exit status 1). Windows only.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/child/session.h"
#include "host/child/supervisor.h"
#include "host/library/block_library.h"
#include "host/text/failure.h"

namespace host::child {

// Starts the child and waits for its reply; false with the failure.
bool ask(Supervisor& child, const nlohmann::json& request, const Limits& limits, const std::string& library,
         nlohmann::json& reply, text::Failure& failure);

// Waits for the next reply; false with the failure.
bool answer(Supervisor& child, const std::string& library, nlohmann::json& reply, text::Failure& failure);

// Waits for the child to unload the library and end; false with the failure.
bool end(Supervisor& child, const std::string& library, text::Failure& failure);

// The failure of a reply that is not what the parent asked for.
text::Failure unreadable(const std::string& library);

// The child's side of the same exchange. Loads the library the request
// names; false, having replied "loadError", where the loader refused it.
bool loadRequested(Session& session, library::BlockLibrary& lib);
// False, having replied "breach", where a call into the library broke the
// convention.
bool replyBreach(Session& session, const library::BlockLibrary& lib);

}  // namespace host::child
