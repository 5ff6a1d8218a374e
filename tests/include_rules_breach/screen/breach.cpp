// A screen file that reaches up into the viewer.
#include "screen/modes.h"
#include "viewer/view_state.h"
