#pragma once

// Constructs the process-wide objects in their fixed order; called first thing in main. Each registers
// its destruction at exit when it is constructed, so they are destroyed in the reverse order:
//
//   1. the runtime's own objects (standard library, Qt's globals), before main
//   2. the settings store (CConfig)
//   3. the interface module: the Qt application object is not process-wide here; it lives from the
//      "Module init" phase to its end in InnerRun
//   4. the menu image cache and the command table        (with the main frame's menus)
//   5. the translator (CTranslator)
//   6. the plug-in host's registry (CExternals::Construct, called by main right after this function:
//      the plug-in host sits above app/)
//   7. the comparison engine's tables, lists and locks   (with the engine)
//
// Objects made at their first use instead (the logger, the random source, the state file) register
// later and are therefore destroyed first, the most recently made one first. The logger stays usable
// after its exit step, so late entries from other destructors are not lost.
void ConstructProcessObjects();
