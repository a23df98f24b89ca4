// Placeholder until the connection lands.
#include "connection/openoffice_api.h"
