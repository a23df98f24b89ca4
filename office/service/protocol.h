// The messages between a call and the engine service, each defined once:
// what it carries, in the order it travels (wire.h codes them). A call
// greets the service (Hello), then, for each document, waits for an engine
// (Begin), makes its objects and calls them (Create, IdOfName, Invoke) and
// gives the engine back with the document's facts (End). While the service
// holds or queues a document of the call, it sends a Pulse every second,
// so that the call can tell a service that stopped from one that works.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "office/service/wire.h"

namespace mk::service {

constexpr uint32_t kWireVersion = 2;

/// How often the service tells a call that it lives.
constexpr std::chrono::seconds kPulseInterval{1};

#define MK_WIRE_FIELDS(...)                 \
  template <typename Io>                    \
  void Fields(Io& io) {                     \
    io(__VA_ARGS__);                        \
  }                                         \
  template <typename Io>                    \
  void Fields(Io& io) const {               \
    io(__VA_ARGS__);                        \
  }

/// Each side's first frame.
struct HelloRequest {
  static constexpr Message kMessage = Message::kHello;
  uint32_t version = kWireVersion;
  MK_WIRE_FIELDS(version)
};
struct HelloAnswer {
  static constexpr Message kMessage = Message::kHello;
  uint32_t version = kWireVersion;
  uint32_t engines = 0;
  MK_WIRE_FIELDS(version, engines)
};

/// A document waits for an engine; the answer comes once one is its.
struct BeginRequest {
  static constexpr Message kMessage = Message::kBegin;
  /// The document wants an engine that has served none before.
  bool fresh = false;
  /// What of the call's environment shapes a PDF ("NAME=value"): the
  /// engine that serves the document runs with it.
  std::vector<std::string> environment;
  /// The call's run folder, which holds its staged PDFs: the service
  /// removes it once the call has gone and nothing holds its lock.
  std::string run_folder;
  MK_WIRE_FIELDS(fresh, environment, run_folder)
};
struct BeginAnswer {
  static constexpr Message kMessage = Message::kBegin;
  MK_WIRE_FIELDS()
};

struct CreateRequest {
  static constexpr Message kMessage = Message::kCreate;
  std::string class_id;
  MK_WIRE_FIELDS(class_id)
};
struct CreateAnswer {
  static constexpr Message kMessage = Message::kCreate;
  int32_t status = 0;
  ObjectId object = 0;
  MK_WIRE_FIELDS(status, object)
};

struct IdOfNameRequest {
  static constexpr Message kMessage = Message::kIdOfName;
  ObjectId object = 0;
  std::string name;
  MK_WIRE_FIELDS(object, name)
};
struct IdOfNameAnswer {
  static constexpr Message kMessage = Message::kIdOfName;
  int32_t status = 0;
  int32_t id = 0;
  MK_WIRE_FIELDS(status, id)
};

/// A reference among the arguments goes as the value it refers to.
struct InvokeRequest {
  static constexpr Message kMessage = Message::kInvoke;
  ObjectId object = 0;
  int32_t id = 0;
  uint8_t kind = 0;
  std::vector<automation::Variant> args;
  bool wants_result = false;
  MK_WIRE_FIELDS(object, id, kind, args, wants_result)
};
struct InvokeAnswer {
  static constexpr Message kMessage = Message::kInvoke;
  int32_t status = 0;
  automation::Variant result;
  std::string description;
  int32_t code = 0;
  MK_WIRE_FIELDS(status, result, description, code)
};

struct EndRequest {
  static constexpr Message kMessage = Message::kEnd;
  MK_WIRE_FIELDS()
};
struct EndAnswer {
  static constexpr Message kMessage = Message::kEnd;
  automation::DocumentFacts facts;
  MK_WIRE_FIELDS(facts)
};

struct Pulse {
  static constexpr Message kMessage = Message::kPulse;
  MK_WIRE_FIELDS()
};

#undef MK_WIRE_FIELDS

}  // namespace mk::service
