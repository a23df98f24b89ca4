/*
 * Codes and decodes the engine service's frames. FrameWriter appends a message byte, then
 * little-endian integers, length-prefixed text, tagged values and document facts to one string.
 * FrameReader reads them back in the same order through a cursor on which any short or malformed
 * read becomes a lasting failure. SendFrame puts a four-byte little-endian length before the bytes
 * and writes both in one buffer. ReceiveFrame reads that length, refuses zero and anything over 64
 * MiB, then reads exactly that many bytes. Objects cross only as numbers, mapped by the caller's
 * id_of and object_of.
 */
#include "platform/service/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mk::service {
namespace {

using automation::Variant;

// The longest frame ReceiveFrame accepts, 64 << 20 = 67,108,864 bytes; a longer announced length
// is refused before anything is allocated.
constexpr uint32_t kMostFrameBytes = 64u << 20;
/// Values nest (arrays of property values of arrays); a deeper one is no
/// value of ours.
constexpr int kMostDepth = 32;

// Loops because send may take only part of the buffer; EINTR retries, and any other failure or
// zero bytes sent gives false. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE.
bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, char* data, size_t length) {
  while (length > 0) {
    ssize_t got = recv(fd, data, length, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero from recv is the peer closing, so a frame cut short gives false.
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

void FrameWriter::U32(uint32_t value) {
  // Least significant byte first: 0x01020304 goes as 04 03 02 01, the order FrameReader::U32
  // rebuilds.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(value >> shift));
}

void FrameWriter::Text(const std::string& text) {
  // A byte count and then the bytes, with no terminator, so text may hold zero bytes.
  U32(static_cast<uint32_t>(text.size()));
  bytes_ += text;
}

void FrameWriter::Value(const Variant& value,
                        const std::function<ObjectId(const automation::ObjectRef&)>& id_of) {
  // A reference travels as what it refers to; the answer brings it back.
  if (value.kind() == Variant::Kind::kTextRef) {
    U8(static_cast<uint8_t>(Variant::Kind::kTextRef));
    // A reference with no target goes as empty text or an empty value. The tag stays the reference
    // kind, which the reader turns into plain text or into the inner value itself.
    Text(value.TextTarget() ? *value.TextTarget() : std::string());
    return;
  }
  if (value.kind() == Variant::Kind::kVariantRef) {
    U8(static_cast<uint8_t>(Variant::Kind::kVariantRef));
    Value(value.VariantTarget() ? *value.VariantTarget() : Variant(), id_of);
    return;
  }
  // Every value starts with its kind byte; kinds outside the switch, such as empty and null, send
  // only that byte.
  U8(static_cast<uint8_t>(value.kind()));
  switch (value.kind()) {
    case Variant::Kind::kBool:
      U8(value.AsBool() ? 1 : 0);
      break;
    case Variant::Kind::kUInt8:
      U8(value.AsUInt8());
      break;
    case Variant::Kind::kInt32:
      I32(value.AsInt32());
      break;
    case Variant::Kind::kText:
      Text(value.AsText());
      break;
    case Variant::Kind::kArray:
      // A count and then each item, recursively; the writer sets no depth limit, but the reader
      // refuses nesting deeper than 32.
      U32(static_cast<uint32_t>(value.AsArray().size()));
      for (const Variant& item : value.AsArray()) Value(item, id_of);
      break;
    case Variant::Kind::kObject:
      // A null object goes as 0, which the reader turns back into a null object without calling
      // object_of.
      U32(value.AsObject() ? id_of(value.AsObject()) : 0);
      break;
    default:
      break;
  }
}

void FrameWriter::Facts(const automation::DocumentFacts& facts) {
  // Layout: death byte, font flag, the font list only when the flag is 1, then the two failure
  // texts; FrameReader::Facts reads them in this order.
  U8(static_cast<uint8_t>(facts.death));
  U8(facts.fonts ? 1 : 0);
  if (facts.fonts) {
    U32(static_cast<uint32_t>(facts.fonts->size()));
    for (const FontSubstitution& font : *facts.fonts) {
      Text(font.requested);
      Text(font.used);
      U8(font.same_metrics ? 1 : 0);
    }
  }
  Text(facts.start_failure);
  Text(facts.write_failure);
}

bool FrameReader::Take(size_t count, const char** at) {
  // Once ok_ is false every later read fails. at_ never passes the size, so the subtraction cannot
  // wrap: with 3 bytes left, asking for 4 fails.
  if (!ok_ || bytes_.size() - at_ < count) {
    ok_ = false;
    return false;
  }
  *at = bytes_.data() + at_;
  at_ += count;
  return true;
}

Message FrameReader::message() { return static_cast<Message>(U8()); }

uint8_t FrameReader::U8() {
  const char* at;
  // A failed read gives 0 and clears ok_, so callers may read a whole frame and check ok() once.
  return Take(1, &at) ? static_cast<uint8_t>(*at) : 0;
}

uint32_t FrameReader::U32() {
  const char* at;
  if (!Take(4, &at)) return 0;
  uint32_t value = 0;
  // Walks from byte 3 down, so byte 0 ends least significant.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(at[i]);
  return value;
}

std::string FrameReader::Text() {
  const uint32_t length = U32();
  const char* at;
  // A length beyond the remaining bytes fails before any string is built.
  return Take(length, &at) ? std::string(at, length) : std::string();
}

Variant FrameReader::Value(const std::function<automation::ObjectRef(ObjectId)>& object_of,
                           int depth) {
  // Each array level and each reference adds one to depth, so nesting past 32 fails instead of
  // recursing without bound.
  if (depth > kMostDepth) {
    ok_ = false;
    return Variant();
  }
  switch (static_cast<Variant::Kind>(U8())) {
    case Variant::Kind::kEmpty:
      return Variant();
    case Variant::Kind::kNull:
      return Variant::Null();
    case Variant::Kind::kBool:
      return Variant::Bool(U8() != 0);
    case Variant::Kind::kUInt8:
      return Variant::UInt8(U8());
    case Variant::Kind::kInt32:
      return Variant::Int32(I32());
    case Variant::Kind::kText:
    // A text reference arrives as plain text, as the writer sent its target.
    case Variant::Kind::kTextRef:
      return Variant::Text(Text());
    case Variant::Kind::kVariantRef:
      return Value(object_of, depth + 1);
    case Variant::Kind::kArray: {
      const uint32_t count = U32();
      std::vector<Variant> items;
      // The loop stops once a read fails, so a huge count in a short frame ends at the first read
      // past the end.
      for (uint32_t i = 0; i < count && ok_; ++i) items.push_back(Value(object_of, depth + 1));
      return Variant::Array(std::move(items));
    }
    case Variant::Kind::kObject: {
      const ObjectId id = U32();
      return id == 0 ? Variant::Object(nullptr) : Variant::Object(object_of(id));
    }
  }
  // A kind byte outside the known kinds is malformed.
  ok_ = false;
  return Variant();
}

automation::DocumentFacts FrameReader::Facts() {
  automation::DocumentFacts facts;
  const uint8_t death = U8();
  // A death byte above kOutOfMemory is read as kDied rather than cast to an unknown value.
  facts.death = death <= static_cast<uint8_t>(automation::EngineDeath::kOutOfMemory)
                    ? static_cast<automation::EngineDeath>(death)
                    : automation::EngineDeath::kDied;
  if (U8() != 0) {
    std::vector<FontSubstitution> fonts;
    const uint32_t count = U32();
    for (uint32_t i = 0; i < count && ok_; ++i) {
      FontSubstitution font;
      font.requested = Text();
      font.used = Text();
      font.same_metrics = U8() != 0;
      fonts.push_back(std::move(font));
    }
    facts.fonts = std::move(fonts);
  }
  facts.start_failure = Text();
  facts.write_failure = Text();
  return facts;
}

bool SendFrame(int fd, const FrameWriter& frame) {
  const std::string& bytes = frame.bytes();
  char length[4];
  // The length counts the body, message byte included, least significant byte first.
  for (int i = 0; i < 4; ++i) length[i] = static_cast<char>(bytes.size() >> (8 * i));
  // One buffer, so that a frame never goes in two writes that another
  // thread's frame could come between.
  std::string whole(length, 4);
  whole += bytes;
  return SendAll(fd, whole.data(), whole.size());
}

bool ReceiveFrame(int fd, std::string* bytes) {
  unsigned char length[4];
  if (!ReceiveAll(fd, reinterpret_cast<char*>(length), 4)) return false;
  const uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | uint32_t{length[3]} << 24;
  // Zero is refused because every frame carries at least its message byte.
  if (size == 0 || size > kMostFrameBytes) return false;
  bytes->resize(size);
  return ReceiveAll(fd, bytes->data(), size);
}

}  // namespace mk::service
