// validate's checks, one row each, in the order they run and print:
//
//   CHECK(name, what it finds, the options that set it, whether it runs
//         without --include naming it, the function that runs it)
//
// The row's words are what `validate --list` prints and the README's
// table of checks holds; the function is in its group's file.

CHECK("exports", "the seven exports by name and ordinal, and nothing else", "", true, exportsCheck)
CHECK("loading", "loading and unloading leave the thread's x87 state and MXCSR as they were", "", true,
      loadingCheck)
CHECK("counts", "pin counts that stay the same, whenever they are read", "", true, countsCheck)
CHECK("names",
      "names of their length byte and that many characters, within their 256 bytes, each a name a host can "
      "show",
      "", true, namesCheck)
CHECK("convention", "registers, stack, direction flag, x87 state and MXCSR kept by every export", "", true,
      conventionCheck)
CHECK("inputs", "the input array only read, and never past the last input", "", true, inputsCheck)
CHECK("outputs", "every output written by each Calculate, nothing past the outputs, and nothing read back",
      "", true, outputsCheck)
CHECK("user-slots", "the user slots the library touches", "", true, userSlotsCheck)
CHECK("fresh-start", "nothing depends on what the user array held before SimStart", "", true, freshStartCheck)
CHECK("special-values", "no trap on special values with exceptions unmasked and flags already raised", "",
      true, specialValuesCheck)
CHECK("clock", "the local time read only through GetLocalTime, the clock a host sets", "", true, clockCheck)
CHECK("instances", "instances fed different readings side by side give what each gives alone", "", true,
      instancesCheck)
CHECK("resources", "Calculate allocates nothing and never waits; no call leaves memory or handles behind", "",
      true, resourcesCheck)
CHECK("fuzz", "random cycles from a seed, checked after every call",
      "--fuzz N cycles (20000 where --include names it alone), --seed S (1)", false, fuzzCheck)
