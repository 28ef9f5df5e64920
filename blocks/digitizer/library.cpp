#include "blocks/digitizer/digitizer.h"
#include "frame/exports.h"

// DIGITIZER_VARIANT is set by the build: Digitizer20 or Digitizer32.
BLOCK_LIBRARY(digitizer::DIGITIZER_VARIANT)
