// Wrong on purpose: more of the core than the memory's text, from the window layer.
#include "core/RecordMemoria.h"
#include "core/TestoMemoria.h"
