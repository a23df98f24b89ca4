// The run of the tool, from the command line to the exit code.
#pragma once

namespace mk {

/// The whole run for the command line argv; returns the exit code: 0 on
/// every ordinary end, 1 when an error escaped the run (reported on standard
/// error after standard output was flushed).
int Run(int argc, char** argv);

}  // namespace mk
