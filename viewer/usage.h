#pragma once

// How the usage screen ends: it waits for a key (someone at a terminal sees
// it), it is printed and ends (asked for with -h or --help), or it is
// printed and, where the display is a window whose standard error no one
// reads (started from a menu), shown in a message box too.
enum class UsageEnd { WaitForKey, Printed, PrintedAndBoxed };

void ShowUsage(UsageEnd end);
