#pragma once

// Whether this processor has the SSE instruction set (always true off x86).
bool ProcessorSupportsSse();
