// Placeholder until the export options land.
#include "connection/pdf_export_options.h"
