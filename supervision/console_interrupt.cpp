// Placeholder until supervision lands.
#include "supervision/console_interrupt.h"
