/*
 * Passes the RateLimit block to the frame's library macro, nothing more.
 */
#include "frame/exports.h"
#include "tests/new_block/rate_limit/rate_limit.h"

BLOCK_LIBRARY(rate_limit::RateLimit)
