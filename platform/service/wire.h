// What travels between a call and the engine service: frames of a length and
// bytes over a Unix socket, and the automation values, statuses and facts of
// the late-bound calls, coded in them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::service {

/// The first byte of a frame: what it asks or answers.
enum class Message : uint8_t {
  kHello = 'H',     ///< call: u32 version; service: u32 version, u32 engines
  kBegin = 'B',     ///< call: u8 fresh; service: empty, once an engine is its
  kCreate = 'C',    ///< call: text class id; service: status, object
  kIdOfName = 'N',  ///< call: object, text; service: status, i32 id
  kInvoke = 'I',    ///< call: object, id, kind, values, u8 wants result;
                    ///< service: status, result, exception text and code.
                    ///< A reference goes as the value it refers to: the
                    ///< calls only read through theirs.
  kEnd = 'E',       ///< call: empty; service: the document's facts
};

constexpr uint32_t kWireVersion = 1;

/// Objects travel as numbers that the service gives them, per document; 0 is
/// none.
using ObjectId = uint32_t;

class FrameWriter {
 public:
  explicit FrameWriter(Message message) { bytes_.push_back(static_cast<char>(message)); }
  void U8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void U32(uint32_t value);
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Text(const std::string& text);
  /// A value; an object as the number that id_of gives it.
  void Value(const automation::Variant& value,
             const std::function<ObjectId(const automation::ObjectRef&)>& id_of);
  void Facts(const automation::DocumentFacts& facts);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class FrameReader {
 public:
  explicit FrameReader(std::string bytes) : bytes_(std::move(bytes)) {}
  Message message();
  uint8_t U8();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Text();
  /// A value; an object from its number by object_of. References arrive as
  /// the values they refer to.
  automation::Variant Value(const std::function<automation::ObjectRef(ObjectId)>& object_of,
                            int depth = 0);
  automation::DocumentFacts Facts();
  /// False once anything read was cut short or malformed.
  bool ok() const { return ok_; }

 private:
  bool Take(size_t count, const char** at);

  std::string bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

/// Sends one frame whole; false when the socket is closed or fails.
bool SendFrame(int fd, const FrameWriter& frame);

/// Receives one frame; false at the socket's end, on its failure, or for a
/// frame too long to be one of ours.
bool ReceiveFrame(int fd, std::string* bytes);

}  // namespace mk::service
