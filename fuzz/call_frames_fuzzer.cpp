// The frames that a call reads from the engine service: gathered from
// pieces, and decoded as each answer and the pulse.
//
// Properties: as for the service's frames; a frame that decodes whole as an
// answer codes back to the same bytes.
#include "fuzz/wire_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mk::service;
  mk::fuzz::ForEachFrame(data, size, [](const std::string& frame) {
    mk::fuzz::CheckRoundTrip<HelloAnswer>(frame);
    mk::fuzz::CheckRoundTrip<BeginAnswer>(frame);
    mk::fuzz::CheckRoundTrip<CreateAnswer>(frame);
    mk::fuzz::CheckRoundTrip<IdOfNameAnswer>(frame);
    mk::fuzz::CheckRoundTrip<InvokeAnswer>(frame);
    mk::fuzz::CheckRoundTrip<EndAnswer>(frame);
    mk::fuzz::CheckRoundTrip<Pulse>(frame);
  });
  return 0;
}
