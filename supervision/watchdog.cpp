// Placeholder until supervision lands.
#include "supervision/watchdog.h"
