/*
 * Only the low 8 bits of code reach a waiting parent.
 */
#include "platform/QuickExit.h"

#include <unistd.h>

void quickExit(int code)
{
    _exit(code);
}
