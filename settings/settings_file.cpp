// Placeholder until the settings file lands.
#include "settings/settings_file.h"
