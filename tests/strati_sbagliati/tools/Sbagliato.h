// Wrong on purpose: the window layer's text, from kvn.
#include "platform/finestre/AnsiText.h"
