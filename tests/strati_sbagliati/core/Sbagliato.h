// Wrong on purpose: the window layer, from the core.
#include "platform/finestre/Forms.h"
