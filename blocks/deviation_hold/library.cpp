/*
 * Exports DeviationHold as a DLL through the block library ABI.
 */
#include "blocks/deviation_hold/deviation_hold.h"
#include "frame/exports.h"

// Compilation stops here unless the block satisfies frame::Block.
BLOCK_LIBRARY(deviation_hold::DeviationHold)
