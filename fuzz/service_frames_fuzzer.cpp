// The frames that the engine service reads from any process of its user:
// gathered from pieces as they arrive, and decoded as each request.
//
// Properties: the assembler hands on only frames of a length it accepts; a
// frame that decodes whole as a request codes back to the same bytes.
#include "fuzz/wire_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mk::service;
  mk::fuzz::ForEachFrame(data, size, [](const std::string& frame) {
    mk::fuzz::CheckRoundTrip<HelloRequest>(frame);
    mk::fuzz::CheckRoundTrip<BeginRequest>(frame);
    mk::fuzz::CheckRoundTrip<CreateRequest>(frame);
    mk::fuzz::CheckRoundTrip<IdOfNameRequest>(frame);
    mk::fuzz::CheckRoundTrip<InvokeRequest>(frame);
    mk::fuzz::CheckRoundTrip<EndRequest>(frame);
  });
  return 0;
}
