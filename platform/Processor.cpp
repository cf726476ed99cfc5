/*
 * Reports SSE support through the compiler's x86 CPU feature builtins.
 */
#include "platform/Processor.h"

bool ProcessorSupportsSse() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse") != 0;
#else
    return true;
#endif
}
