/*
 * Named constructors for Variant: each starts from an empty default, sets the kind tag and fills
 * only the field that kind's accessor reads, so the other fields keep their defaults.
 */
#include "platform/automation.h"

namespace mk::automation {

Variant Variant::Null() {
  Variant v;
  v.kind_ = Kind::kNull;
  return v;
}
Variant Variant::Bool(bool value) {
  Variant v;
  v.kind_ = Kind::kBool;
  v.bool_ = value;
  return v;
}
// The byte is widened into the int_ field shared with Int32; AsUInt8 narrows it back, so 200 reads
// back as 200.
Variant Variant::UInt8(uint8_t value) {
  Variant v;
  v.kind_ = Kind::kUInt8;
  v.int_ = value;
  return v;
}
Variant Variant::Int32(int32_t value) {
  Variant v;
  v.kind_ = Kind::kInt32;
  v.int_ = value;
  return v;
}
Variant Variant::Text(std::string value) {
  Variant v;
  v.kind_ = Kind::kText;
  v.text_ = std::move(value);
  return v;
}
Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.kind_ = Kind::kArray;
  v.array_ = std::move(items);
  return v;
}
Variant Variant::Object(ObjectRef object) {
  Variant v;
  v.kind_ = Kind::kObject;
  v.object_ = std::move(object);
  return v;
}
Variant Variant::TextRef(std::string* text) {
  Variant v;
  v.kind_ = Kind::kTextRef;
  v.text_ref_ = text;
  return v;
}
Variant Variant::VariantRef(Variant* value) {
  Variant v;
  v.kind_ = Kind::kVariantRef;
  v.variant_ref_ = value;
  return v;
}

}  // namespace mk::automation
