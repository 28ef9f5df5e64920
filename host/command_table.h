// blockhost's commands, each a row.
#pragma once

#include <vector>

#include "host/commands/command.h"

namespace host {

const std::vector<const commands::Command*>& commandTable();

}  // namespace host
