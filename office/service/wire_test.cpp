/*
 * Tests the wire coding end to end. RoundTrip encodes each protocol message with numbered test
 * objects, decodes it, and checks that encoding it again gives the same bytes and that every
 * shorter prefix and one extra byte are refused; the tests then check the fields that came back.
 * Further tests cover references, frames of another message or with malformed content, the nesting
 * limit, and FrameAssembler fed one stream in pieces of every size.
 */
#include "office/service/wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "office/service/protocol.h"

namespace mk::service {
namespace {

using automation::Variant;

/// An object of a test, known by its number.
class Numbered : public automation::Object {
 public:
  explicit Numbered(ObjectId id) : id(id) {}
  // Both calls fail: the tests need objects only to carry a number across the wire.
  automation::HResult GetIdOfName(const std::string&, automation::DispId*) override {
    return automation::kFail;
  }
  automation::HResult Invoke(automation::DispId, automation::CallKind, std::vector<Variant>*,
                             Variant*, automation::ExceptionInfo*) override {
    return automation::kFail;
  }
  const ObjectId id;
};

// Treats every object as a Numbered, which holds for each object these tests write.
ObjectId IdOf(const automation::ObjectRef& object) {
  return static_cast<Numbered*>(object.get())->id;
}
// Each lookup makes a new object, so decoded objects are compared by their numbers, never by
// identity.
automation::ObjectRef ObjectOf(ObjectId id) { return std::make_shared<Numbered>(id); }

/// message, through the wire and back, codes to the same bytes; and every
/// frame cut short of its end is no message.
template <typename M>
M RoundTrip(const M& message) {
  const std::string bytes = Encode(message, IdOf).bytes();
  std::optional<M> back = Decode<M>(bytes, ObjectOf);
  EXPECT_TRUE(back.has_value());
  if (!back) return M{};
  // Equal bytes on the second encoding show that no field was lost or changed on the way back.
  EXPECT_EQ(Encode(*back, IdOf).bytes(), bytes);
  // Cut 0 is the empty frame; every other cut leaves a field short or missing, which whole()
  // refuses.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(Decode<M>(bytes.substr(0, cut), ObjectOf)) << "cut at " << cut;
  }
  EXPECT_FALSE(Decode<M>(bytes + "x", ObjectOf)) << "a byte too many";
  return *back;
}

TEST(Wire, EveryMessageComesBackAsItWent) {
  EXPECT_EQ(RoundTrip(HelloRequest{}).version, kWireVersion);
  EXPECT_EQ(RoundTrip(HelloAnswer{kWireVersion, 3}).engines, 3u);
  const BeginRequest begin =
      RoundTrip(BeginRequest{true, {"LANG=de_DE.UTF-8", "TZ=Europe/Berlin"}, "/tmp/mk-run-abcdef"});
  EXPECT_TRUE(begin.fresh);
  EXPECT_EQ(begin.environment, (std::vector<std::string>{"LANG=de_DE.UTF-8", "TZ=Europe/Berlin"}));
  EXPECT_EQ(begin.run_folder, "/tmp/mk-run-abcdef");
  RoundTrip(BeginAnswer{});
  EXPECT_EQ(RoundTrip(CreateRequest{"{DC6F290F}"}).class_id, "{DC6F290F}");
  EXPECT_EQ(RoundTrip(CreateAnswer{-2147221164, 9}).status, -2147221164);
  EXPECT_EQ(RoundTrip(IdOfNameRequest{4, "StoreToURL"}).name, "StoreToURL");
  EXPECT_EQ(RoundTrip(IdOfNameAnswer{0, 17}).id, 17);

  InvokeRequest invoke{2, 7, 1, {}, true};
  // The text holds a NUL, kept by its length prefix; the last argument nests an object, a null
  // object and a further array.
  invoke.args = {Variant::Text(std::string("a\0b", 3)), Variant::Int32(-5), Variant::Null(),
                 Variant(), Variant::Bool(true), Variant::UInt8(200),
                 Variant::Array({Variant::Object(ObjectOf(12)), Variant::Object(nullptr),
                                 Variant::Array({Variant::Text("deep")})})};
  const InvokeRequest invoked = RoundTrip(invoke);
  ASSERT_EQ(invoked.args.size(), 7u);
  EXPECT_EQ(invoked.args[0].AsText(), std::string("a\0b", 3));
  EXPECT_EQ(IdOf(invoked.args[6].AsArray()[0].AsObject()), 12u);
  // A null object goes as number 0 and comes back null.
  EXPECT_EQ(invoked.args[6].AsArray()[1].AsObject(), nullptr);
  EXPECT_TRUE(invoked.wants_result);

  const InvokeAnswer answered = RoundTrip(InvokeAnswer{-2147352567, Variant::Object(ObjectOf(3)),
                                                       "the office's exception", 1001});
  EXPECT_EQ(IdOf(answered.result.AsObject()), 3u);
  EXPECT_EQ(answered.description, "the office's exception");
  RoundTrip(EndRequest{});
  RoundTrip(Pulse{});
}

TEST(Wire, TheFactsOfADocumentComeBackWhole) {
  automation::DocumentFacts facts;
  facts.death = automation::EngineDeath::kOutOfMemory;
  // The second substitution has an empty used name and false same_metrics, so that default values
  // travel too.
  facts.fonts = std::vector<FontSubstitution>{{"Calibri", "Carlito", true}, {"Wingdings", "", false}};
  facts.start_failure = "cannot start";
  facts.write_failure = "/tmp: No space left on device";
  const automation::DocumentFacts back = RoundTrip(EndAnswer{facts}).facts;
  EXPECT_EQ(back.death, automation::EngineDeath::kOutOfMemory);
  ASSERT_TRUE(back.fonts.has_value());
  ASSERT_EQ(back.fonts->size(), 2u);
  EXPECT_EQ((*back.fonts)[0].used, "Carlito");
  EXPECT_FALSE((*back.fonts)[1].same_metrics);
  EXPECT_EQ(back.write_failure, facts.write_failure);
  // Without fonts only the flag goes, and the list is still absent on the way back.
  EXPECT_FALSE(RoundTrip(EndAnswer{}).facts.fonts.has_value());
}

TEST(Wire, AReferenceTravelsAsWhatItRefersTo) {
  std::string text = "by reference";
  Variant inner = Variant::Int32(42);
  InvokeRequest invoke;
  invoke.args = {Variant::TextRef(&text), Variant::VariantRef(&inner)};
  // Neither id_of nor object_of is given, since no object is written.
  const std::optional<InvokeRequest> back = Decode<InvokeRequest>(Encode(invoke).bytes());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args[0].AsText(), "by reference");
  EXPECT_EQ(back->args[1].AsInt32(), 42);
}

TEST(Wire, NoFrameIsReadAsAnotherMessageOrWithWrongValues) {
  const struct {
    const char* what;
    std::string bytes;
  } kBegins[] = {
      {"another message", Encode(HelloRequest{}).bytes()},
      {"an empty frame", ""},
      {"a bool of 2", std::string("B\x02\0\0\0\0\0\0\0\0", 10)},
      {"a count beyond the frame", std::string("B\x00\xff\xff\xff\x7f", 6)},
  };
  // Each frame must be refused: the wrong Message byte, no Message byte, a bool byte other than 0
  // or 1, or a count larger than the bytes left.
  for (const auto& c : kBegins) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Decode<BeginRequest>(c.bytes).has_value());
  }
  // An argument of a kind that no value has.
  EXPECT_FALSE(Decode<InvokeRequest>(std::string("I\1\0\0\0\1\0\0\0\0\1\0\0\0\x63\0", 16)));
  // Values nest no deeper than the office's calls need.
  Variant deep = Variant::Text("bottom");
  // Forty levels pass kMostDepth; elements of the args list start at depth 1, so the reader fails
  // at depth 33 before it reaches the text.
  for (int i = 0; i < 40; ++i) deep = Variant::Array({deep});
  InvokeRequest invoke;
  invoke.args = {deep};
  EXPECT_FALSE(Decode<InvokeRequest>(Encode(invoke).bytes()).has_value());
}

TEST(Wire, FramesArriveInAnyPiecesAndTooLongOnesAreRefused) {
  const std::string stream = FrameBytes(Encode(HelloRequest{})) +
                             FrameBytes(Encode(BeginRequest{false, {"LANG=C"}, ""})) +
                             FrameBytes(Encode(EndRequest{}));
  // Every piece size from one byte to the whole stream, so that each frame boundary and each
  // length header falls split in some run.
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    SCOPED_TRACE(piece);
    FrameAssembler frames;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter than piece.
      ASSERT_TRUE(frames.Add(stream.data() + at, std::min(piece, stream.size() - at)));
      while (std::optional<std::string> frame = frames.Next()) got.push_back(*frame);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(Decode<BeginRequest>(got[1]).has_value());
    // Nothing may be left over once the three frames are out.
    EXPECT_FALSE(frames.Partial());
  }
  FrameAssembler frames;
  // Two bytes of a length are too few to check, so they are taken and wait for the rest.
  EXPECT_TRUE(frames.Add("\x05\0", 2));
  EXPECT_TRUE(frames.Partial());
  FrameAssembler zero;
  // A zero length, and below one over kMostFrameBytes, are refused as soon as their four bytes are
  // in.
  EXPECT_FALSE(zero.Add("\0\0\0\0", 4));
  FrameAssembler huge;
  EXPECT_FALSE(huge.Add("\0\0\0\x7f", 4));
}

}  // namespace
}  // namespace mk::service
