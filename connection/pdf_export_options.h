// The filter data of the PDF export filter, built from the settings file.
#pragma once

#include "connection/openoffice_api.h"
#include "platform/automation.h"

namespace mk {

/// Builds the 19 property values of the export options from the GENERAL and
/// SECURITY sections of the settings file (read afresh) and copies the array
/// into filter_data. When the settings file is missing it writes its
/// information line and leaves filter_data as it was; a value that does not
/// convert, or a failed MakePropertyValue, throws and leaves it as well.
void BuildPdfFilterData(TOOoWriter& connection, automation::Variant& filter_data);

}  // namespace mk
