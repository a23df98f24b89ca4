/*
 * Turns message fields into frame bytes and back. FrameWriter starts with the Message byte and
 * appends each field: integers as four little-endian bytes, texts and lists behind a four-byte
 * count, values behind a one-byte kind. FrameReader walks the same fields in the same order from
 * just past the Message byte, and turns ok_ false at the first short or malformed field; from then
 * on every Get yields zero or empty. FrameAssembler cuts a stream of length-prefixed frames into
 * frames, and FrameBytes puts the four-byte length in front of a writer's bytes.
 */
#include "office/service/wire.h"

namespace mk::service {
namespace {

using automation::Variant;

/// Values nest (arrays of property values of arrays); a deeper one is no
/// value of ours.
constexpr int kMostDepth = 32;

// Reads the four bytes least significant first, starting from the last one: 05 00 00 00 gives 5,
// and 00 01 00 00 gives 256.
uint32_t LittleEndian(const char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(at[i]);
  return value;
}

}  // namespace

FrameWriter::FrameWriter(Message message, IdOf id_of) : id_of_(std::move(id_of)) {
  bytes_.push_back(static_cast<char>(message));
}

// Lowest byte first, the order LittleEndian reads back: 0x01020304 goes as 04 03 02 01.
void FrameWriter::Put(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(value >> shift));
}

// The length goes first, so a text may hold any byte, a NUL included.
void FrameWriter::Put(const std::string& text) {
  Put(static_cast<uint32_t>(text.size()));
  bytes_ += text;
}

void FrameWriter::Put(const std::vector<std::string>& texts) {
  Put(static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) Put(text);
}

void FrameWriter::Put(const Variant& value) {
  // A reference travels as what it refers to: the calls only read through
  // theirs.
  if (value.kind() == Variant::Kind::kTextRef) {
    // The kind written is kText, not kTextRef, so the reader sees a plain text; a null target goes
    // as an empty text.
    Put(static_cast<uint8_t>(Variant::Kind::kText));
    Put(value.TextTarget() ? *value.TextTarget() : std::string());
    return;
  }
  if (value.kind() == Variant::Kind::kVariantRef) {
    // Recursing on the target writes the target's own kind; a null target goes as an empty
    // Variant, its kind byte alone.
    Put(value.VariantTarget() ? *value.VariantTarget() : Variant());
    return;
  }
  Put(static_cast<uint8_t>(value.kind()));
  switch (value.kind()) {
    case Variant::Kind::kBool:
      Put(value.AsBool());
      break;
    case Variant::Kind::kUInt8:
      Put(value.AsUInt8());
      break;
    case Variant::Kind::kInt32:
      Put(value.AsInt32());
      break;
    case Variant::Kind::kText:
      Put(value.AsText());
      break;
    case Variant::Kind::kArray:
      Put(value.AsArray());
      break;
    case Variant::Kind::kObject:
      // An object goes as the number that id_of_ gives it; a null object, or a writer without
      // id_of_, writes 0, which the reader turns back into a null object.
      Put(value.AsObject() && id_of_ ? id_of_(value.AsObject()) : ObjectId{0});
      break;
    // Kinds with no payload here, such as kEmpty and kNull, go as their kind byte alone.
    default:
      break;
  }
}

void FrameWriter::Put(const std::vector<Variant>& values) {
  Put(static_cast<uint32_t>(values.size()));
  for (const Variant& value : values) Put(value);
}

void FrameWriter::Put(const automation::DocumentFacts& facts) {
  // Fields go in the order in which FrameReader::Get(DocumentFacts&) reads them; a change to one
  // side alone makes every frame holding facts fail to decode.
  Put(static_cast<uint8_t>(facts.death));
  // The flag keeps an absent font list apart from an empty one.
  Put(facts.fonts.has_value());
  if (facts.fonts) {
    Put(static_cast<uint32_t>(facts.fonts->size()));
    for (const FontSubstitution& font : *facts.fonts) {
      Put(font.requested);
      Put(font.used);
      Put(font.same_metrics);
    }
  }
  Put(facts.start_failure);
  Put(facts.write_failure);
}

FrameReader::FrameReader(std::string bytes, ObjectOf object_of)
    : bytes_(std::move(bytes)), object_of_(std::move(object_of)) {
  // An empty frame has no Message byte, so the reader fails from the start and message() is 0,
  // which none of the Message values is.
  ok_ = !bytes_.empty();
  message_ = ok_ ? static_cast<Message>(bytes_[0]) : Message{0};
}

bool FrameReader::Take(size_t count, const char** at) {
  // ok_ is tested first because at_ starts at 1: with bytes_ empty, size minus at_ would wrap
  // around. Once a Take fails, every later one fails too, so reading never resumes past a bad
  // field.
  if (!ok_ || bytes_.size() - at_ < count) {
    ok_ = false;
    return false;
  }
  *at = bytes_.data() + at_;
  at_ += count;
  return true;
}

void FrameReader::Get(uint8_t& value) {
  const char* at;
  value = Take(1, &at) ? static_cast<uint8_t>(*at) : 0;
}

void FrameReader::Get(bool& value) {
  uint8_t byte;
  Get(byte);
  // Only 0 and 1 are bools; any other byte fails the frame, although value still gets false.
  if (byte > 1) ok_ = false;
  value = byte == 1;
}

void FrameReader::Get(uint32_t& value) {
  const char* at;
  value = Take(4, &at) ? LittleEndian(at) : 0;
}

void FrameReader::Get(int32_t& value) {
  uint32_t bits;
  Get(bits);
  value = static_cast<int32_t>(bits);
}

void FrameReader::Get(std::string& text) {
  uint32_t length;
  Get(length);
  const char* at;
  // A length beyond the bytes left fails in Take and leaves text empty.
  text = Take(length, &at) ? std::string(at, length) : std::string();
}

uint32_t FrameReader::GetCount() {
  uint32_t count;
  Get(count);
  // Each item takes at least one byte, so a count above the bytes left cannot be right: with 10
  // bytes left, a count of 11 fails at once instead of looping over items that cannot be there.
  if (count > bytes_.size() - at_) {
    ok_ = false;
    return 0;
  }
  return count;
}

void FrameReader::Get(std::vector<std::string>& texts) {
  texts.clear();
  // The loop also stops once ok_ falls, so a cut frame ends the list early.
  for (uint32_t i = GetCount(); i > 0 && ok_; --i) {
    texts.emplace_back();
    Get(texts.back());
  }
}

void FrameReader::Get(std::vector<Variant>& values) {
  values.clear();
  // Elements of a list start at depth 1, one deeper than a single Variant field, which is read at
  // depth 0.
  for (uint32_t i = GetCount(); i > 0 && ok_; --i) values.push_back(GetValue(1));
}

Variant FrameReader::GetValue(int depth) {
  // Each array inside an array raises depth by one; past kMostDepth the frame fails instead of
  // recursing without bound.
  if (depth > kMostDepth) {
    ok_ = false;
    return Variant();
  }
  uint8_t kind;
  Get(kind);
  switch (static_cast<Variant::Kind>(kind)) {
    case Variant::Kind::kEmpty:
      return Variant();
    case Variant::Kind::kNull:
      return Variant::Null();
    case Variant::Kind::kBool: {
      bool value;
      Get(value);
      return Variant::Bool(value);
    }
    case Variant::Kind::kUInt8: {
      uint8_t value;
      Get(value);
      return Variant::UInt8(value);
    }
    case Variant::Kind::kInt32: {
      int32_t value;
      Get(value);
      return Variant::Int32(value);
    }
    case Variant::Kind::kText: {
      std::string text;
      Get(text);
      return Variant::Text(std::move(text));
    }
    case Variant::Kind::kArray: {
      std::vector<Variant> items;
      for (uint32_t i = GetCount(); i > 0 && ok_; --i) items.push_back(GetValue(depth + 1));
      return Variant::Array(std::move(items));
    }
    case Variant::Kind::kObject: {
      uint32_t id;
      Get(id);
      // Number 0, or a reader without object_of_, gives a null object.
      return Variant::Object(id != 0 && object_of_ ? object_of_(id) : nullptr);
    }
    default:
      break;
  }
  // A kind byte that names no known kind fails the frame, and so do kTextRef and kVariantRef,
  // which the writer never sends.
  ok_ = false;
  return Variant();
}

void FrameReader::Get(automation::DocumentFacts& facts) {
  uint8_t death;
  Get(death);
  // A death above kOutOfMemory fails the frame; the cast still stores it.
  if (death > static_cast<uint8_t>(automation::EngineDeath::kOutOfMemory)) ok_ = false;
  facts.death = static_cast<automation::EngineDeath>(death);
  bool has_fonts;
  Get(has_fonts);
  if (has_fonts) {
    std::vector<FontSubstitution> fonts;
    for (uint32_t i = GetCount(); i > 0 && ok_; --i) {
      FontSubstitution font;
      Get(font.requested);
      Get(font.used);
      Get(font.same_metrics);
      fonts.push_back(std::move(font));
    }
    facts.fonts = std::move(fonts);
  }
  Get(facts.start_failure);
  Get(facts.write_failure);
}

bool FrameAssembler::Add(const char* data, size_t length) {
  // Once bad, the assembler refuses every later piece. The length is checked as soon as the first
  // four pending bytes are there, whichever piece brought them.
  if (bad_) return false;
  pending_.append(data, length);
  if (pending_.size() >= 4) {
    const uint32_t size = LittleEndian(pending_.data());
    bad_ = size == 0 || size > kMostFrameBytes;
  }
  return !bad_;
}

std::optional<std::string> FrameAssembler::Next() {
  if (bad_ || pending_.size() < 4) return std::nullopt;
  const uint32_t size = LittleEndian(pending_.data());
  // The subtraction cannot wrap after the check above; a frame of length 5 needs 9 pending bytes.
  if (pending_.size() - 4 < size) return std::nullopt;
  std::string frame = pending_.substr(4, size);
  pending_.erase(0, 4 + size);
  // The next frame's length is checked as soon as it is all there.
  if (pending_.size() >= 4) {
    const uint32_t next = LittleEndian(pending_.data());
    bad_ = next == 0 || next > kMostFrameBytes;
  }
  return frame;
}

std::string FrameBytes(const FrameWriter& frame) {
  const std::string& bytes = frame.bytes();
  std::string whole(4, '\0');
  // The length counts the Message byte and the fields but not itself: a frame of its Message byte
  // alone becomes 01 00 00 00 followed by that byte.
  for (int i = 0; i < 4; ++i) whole[i] = static_cast<char>(bytes.size() >> (8 * i));
  return whole + bytes;
}

}  // namespace mk::service
