// Where a check that runs in a child tells its parent what it is about,
// so that the parent's report of a crash or a hang in it can say more: a
// context once, and the cycle in progress. Nothing happens where the check
// runs in blockhost's own process.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace host::child {
class Session;
}

namespace host::checks {

void publishContext(const nlohmann::json& context);
void publishCycle(std::uint64_t cycle);

// The session of the child a check runs in, or nullptr.
void setSession(child::Session* session);

}  // namespace host::checks
