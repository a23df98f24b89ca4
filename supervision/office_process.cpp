// Placeholder until supervision lands.
#include "supervision/office_process.h"
