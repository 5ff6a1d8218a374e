// The card reaching up into the host side.
#include "platform/card/adapter.h"
#include "platform/host/display.h"
