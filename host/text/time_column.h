// The name of a scenario's time column, in any case ("time", "Time",
// "TIME"): a scenario's first column of that name sets the clock, so no
// input pin may be named so. Portable.
#pragma once

#include <string_view>

namespace host::text {

bool isTimeColumnName(std::string_view name);

}  // namespace host::text
