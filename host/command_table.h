// blockhost's commands and the roles its children take, each a row.
#pragma once

#include <vector>

#include "host/child/session.h"
#include "host/commands/command.h"

namespace host {

const std::vector<const commands::Command*>& commandTable();
const std::vector<child::Role>& childRoles();

}  // namespace host
