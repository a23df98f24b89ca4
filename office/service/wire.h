// The coding of what travels between a call and the engine service: frames
// of a length and bytes over a Unix socket, and in them the automation
// values, statuses and facts of the late-bound calls. A message is a struct
// that names its fields once (protocol.h); the writer and the reader below
// walk them, so that both sides code each message the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::service {

/// The first byte of a frame: what it asks or answers.
enum class Message : uint8_t {
  kHello = 'H',
  kBegin = 'B',
  kCreate = 'C',
  kIdOfName = 'N',
  kInvoke = 'I',
  kEnd = 'E',
  /// The service to a call whose document it holds or queues: it lives and
  /// works for it. Sent every kPulseInterval; never answered.
  kPulse = 'P',
};

/// Objects travel as numbers that the service gives them, per document; 0 is
/// none.
using ObjectId = uint32_t;
using IdOf = std::function<ObjectId(const automation::ObjectRef&)>;
using ObjectOf = std::function<automation::ObjectRef(ObjectId)>;

/// The longest frame either side takes.
constexpr uint32_t kMostFrameBytes = 64u << 20;

class FrameWriter {
 public:
  /// id_of numbers the objects of the values written; without one, an
  /// object goes as none.
  explicit FrameWriter(Message message, IdOf id_of = {});

  template <typename... Fields>
  void operator()(const Fields&... fields) {
    (Put(fields), ...);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Put(bool value) { Put(static_cast<uint8_t>(value ? 1 : 0)); }
  void Put(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void Put(uint32_t value);
  void Put(int32_t value) { Put(static_cast<uint32_t>(value)); }
  void Put(const std::string& text);
  void Put(const std::vector<std::string>& texts);
  void Put(const automation::Variant& value);
  void Put(const std::vector<automation::Variant>& values);
  void Put(const automation::DocumentFacts& facts);

  std::string bytes_;
  IdOf id_of_;
};

class FrameReader {
 public:
  /// object_of finds the objects of the values read; without one, every
  /// object is none.
  explicit FrameReader(std::string bytes, ObjectOf object_of = {});

  Message message() const { return message_; }
  template <typename... Fields>
  void operator()(Fields&... fields) {
    (Get(fields), ...);
  }
  /// False once anything read was cut short or malformed.
  bool ok() const { return ok_; }
  /// True when every byte was read, and nothing was wrong.
  bool whole() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool Take(size_t count, const char** at);
  void Get(bool& value);
  void Get(uint8_t& value);
  void Get(uint32_t& value);
  void Get(int32_t& value);
  void Get(std::string& text);
  void Get(std::vector<std::string>& texts);
  void Get(automation::Variant& value) { value = GetValue(0); }
  void Get(std::vector<automation::Variant>& values);
  void Get(automation::DocumentFacts& facts);
  automation::Variant GetValue(int depth);
  /// A count of items, each of at least one byte: no more than the bytes left.
  uint32_t GetCount();

  std::string bytes_;
  ObjectOf object_of_;
  size_t at_ = 1;
  Message message_;
  bool ok_ = true;
};

/// A message as a frame: its Message and its fields.
template <typename M>
FrameWriter Encode(const M& message, IdOf id_of = {}) {
  FrameWriter writer(M::kMessage, std::move(id_of));
  message.Fields(writer);
  return writer;
}

/// The message that a frame holds, when it is one of type M, whole.
template <typename M>
std::optional<M> Decode(std::string bytes, ObjectOf object_of = {}) {
  FrameReader reader(std::move(bytes), std::move(object_of));
  if (reader.message() != M::kMessage) return std::nullopt;
  M message;
  message.Fields(reader);
  if (!reader.whole()) return std::nullopt;
  return message;
}

/// Gathers the frames that arrive on a connection in pieces: what the
/// service reads from a call that it does not wait for.
class FrameAssembler {
 public:
  /// Adds bytes that arrived; false once they cannot be frames of ours (a
  /// length of 0 or over kMostFrameBytes).
  bool Add(const char* data, size_t length);
  /// The next whole frame, without its length; none while it is incomplete.
  std::optional<std::string> Next();
  /// True while part of a frame waits for the rest.
  bool Partial() const { return !pending_.empty(); }

 private:
  std::string pending_;
  bool bad_ = false;
};

/// The bytes of frame on the socket: its length and its bytes.
std::string FrameBytes(const FrameWriter& frame);

}  // namespace mk::service
