#include "blocks/limit_hold/limit_hold.h"
#include "frame/exports.h"

// LIMIT_HOLD_CHANNELS is set by the build: 16, 20 or 32.
BLOCK_LIBRARY(limit_hold::LimitHold<LIMIT_HOLD_CHANNELS>)
