// The front end's routines under the name the tool's design gives them: the
// supported types, output names and source collection, each declared in its
// own header.
#pragma once

#include "app/output_naming.h"
#include "app/source_collection.h"
#include "app/supported_types.h"
#include "formats/path_parts.h"
