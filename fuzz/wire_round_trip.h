// What the two fuzz targets of the engine service's frames share: a frame
// that decodes whole as a message codes back to the very same bytes (one
// coding per message, so that neither side can read a frame two ways), and
// the objects in it are found by their numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "office/service/protocol.h"

namespace mk::fuzz {

/// An object known only by its number.
class NumberedObject : public automation::Object {
 public:
  explicit NumberedObject(service::ObjectId id) : id_(id) {}
  automation::HResult GetIdOfName(const std::string&, automation::DispId*) override {
    return automation::kFail;
  }
  automation::HResult Invoke(automation::DispId, automation::CallKind,
                             std::vector<automation::Variant>*, automation::Variant*,
                             automation::ExceptionInfo*) override {
    return automation::kFail;
  }
  service::ObjectId id() const { return id_; }

 private:
  service::ObjectId id_;
};

/// Decodes frame as an M; when it is one, checks that it codes back to
/// frame.
template <typename M>
void CheckRoundTrip(const std::string& frame) {
  auto object_of = [](service::ObjectId id) -> automation::ObjectRef {
    return std::make_shared<NumberedObject>(id);
  };
  std::optional<M> message = service::Decode<M>(frame, object_of);
  if (!message) return;
  auto id_of = [](const automation::ObjectRef& object) -> service::ObjectId {
    return static_cast<NumberedObject*>(object.get())->id();
  };
  const std::string again = service::Encode(*message, id_of).bytes();
  FUZZ_CHECK(again == frame, "decoded " + Quoted(frame) + ", coded back " + Quoted(again));
}

/// Feeds data to an assembler in pieces whose sizes the data's first byte
/// chooses, and hands each whole frame to check.
template <typename Check>
void ForEachFrame(const uint8_t* data, size_t size, Check check) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] % 16;
  service::FrameAssembler frames;
  for (size_t at = 1; at < size; at += piece) {
    const size_t length = std::min(piece, size - at);
    if (!frames.Add(reinterpret_cast<const char*>(data + at), length)) return;
    while (std::optional<std::string> frame = frames.Next()) {
      FUZZ_CHECK(!frame->empty() && frame->size() <= service::kMostFrameBytes, Quoted(*frame));
      check(*frame);
    }
  }
}

}  // namespace mk::fuzz
