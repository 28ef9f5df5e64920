#include "host/text/time_column.h"

namespace host::text {

bool isTimeColumnName(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != "time"[i]) return false;
  return true;
}

}  // namespace host::text
