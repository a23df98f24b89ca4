#include "app/run.h"
#include "platform/process_control.h"

// The process always ends through EndProcess: a watchdog thread may still be
// running, and standard output must be flushed before it goes.
int main(int argc, char** argv) { mk::platform::EndProcess(mk::Run(argc, argv)); }
