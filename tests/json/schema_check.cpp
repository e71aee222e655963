/*
 * Checks JSON values against a JSON Schema that is itself held as JSON. Building a Schema walks
 * the document once, refuses keywords that are not supported and compiles the patterns into a
 * table; validation relies on that walk and reads keyword values without testing their shape
 * again. A check recurses through schema and value together, carrying the place reached in the
 * value and an optional text that gathers reasons. A malformed schema raises an exception, while a
 * refused value is reported through the returned text.
 */
#include "json/schema_check.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

namespace schema_check {

namespace {

using nlohmann::json;

// A keyword added here also needs a shape test in prepare() and a rule in validate(); listed
// alone, it would be accepted and then have no effect.
const std::set<std::string>& knownKeywords() {
  static const std::set<std::string> keywords = {
      "$schema", "$comment", "$defs", "$ref", "title", "description",
      "type", "enum", "const",
      "minimum", "maximum", "multipleOf",
      "minLength", "maxLength", "pattern",
      "properties", "required", "additionalProperties",
      "items", "prefixItems", "minItems", "maxItems",
      "oneOf", "anyOf", "allOf", "not"};
  return keywords;
}

const std::set<std::string>& typeNames() {
  static const std::set<std::string> names = {"null", "boolean", "object", "array", "number", "integer", "string"};
  return names;
}

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw std::invalid_argument("schema at " + (where.empty() ? std::string("#") : where) + ": " + what);
}

// A float without a fraction counts as an integer, so 3.0 passes and 3.5 does not. The finite test
// is needed because the floor of infinity equals infinity.
bool isInteger(const json& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && std::floor(d) == d;
}

// Numbers compared exactly: a long double holds every 64-bit integer.
long double numberOf(const json& v) {
  // Unsigned is asked first because is_number_integer() is true for unsigned values too; read as
  // signed, 18446744073709551615 would become -1.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

// Two integers are compared by remainder, which stays exact at any size. Otherwise the quotient
// must be whole: 7.5 by 2.5 gives 3 and passes, 7 by 2.5 gives 2.8 and fails. The divisor is not
// tested for zero here, since prepare() has refused anything not above 0.
bool isMultipleOf(const json& v, const json& m) {
  if (v.is_number_integer() && m.is_number_integer()) {
    // A value above INT64_MAX would turn negative if read as signed, so it is divided as unsigned.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return v.get<std::uint64_t>() % m.get<std::uint64_t>() == 0;
    }
    return v.get<std::int64_t>() % m.get<std::int64_t>() == 0;
  }
  long double q = numberOf(v) / numberOf(m);
  return std::floor(q) == q;
}

// Characters, not bytes: every byte that does not continue a sequence.
std::size_t codePoints(const std::string& s) {
  // UTF-8 continuation bytes have 10 as their top two bits. A two-byte character such as C3 A9
  // thus counts once, for the C3.
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool hasType(const json& v, const std::string& type) {
  if (type == "null") return v.is_null();
  if (type == "boolean") return v.is_boolean();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  return isInteger(v);  // "integer"
}

// Escapes a key for use in a JSON Pointer, where a bare slash would start a new step: "a/b~c"
// becomes "a~1b~0c".
std::string pointerPart(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown(const std::string& at) { return at.empty() ? std::string("(the value)") : at; }

bool isNonNegativeInteger(const json& v) { return isInteger(v) && numberOf(v) >= 0; }

// Depth 100 is still checked and 101 is refused. This is what ends a schema such as {"$ref": "#"},
// which would otherwise recurse until the stack runs out.
constexpr int kMaxDepth = 100;

}  // namespace

// The document must be in place before prepare() runs, because $ref targets are looked up in
// document_. If prepare() throws, no Schema comes into being, so check() only ever runs on a
// prepared one.
Schema::Schema(json document) : document_(std::move(document)) { prepare(document_, ""); }

Schema Schema::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the schema " + path);
  std::ostringstream text;
  text << in.rdbuf();
  json document;
  try {
    // Text that is not JSON surfaces as a runtime_error naming the path; JSON that is no usable
    // schema surfaces later as an invalid_argument from the constructor.
    document = json::parse(text.str());
  } catch (const json::exception& e) {
    throw std::runtime_error("the schema " + path + " is not JSON: " + e.what());
  }
  return Schema(std::move(document));
}

// Returns a reference into document_, not a copy. Only references within the document work: "#" is
// the root, and "#/$defs/a" loses its "#" to become the pointer "/$defs/a". Both a malformed
// pointer and a missing target end in invalid_argument.
const json& Schema::resolve(const std::string& ref) const {
  if (ref == "#") return document_;
  if (ref.rfind("#/", 0) != 0) throw std::invalid_argument("a $ref outside the document: " + ref);
  try {
    return document_.at(json::json_pointer(ref.substr(1)));
  } catch (const json::exception&) {
    throw std::invalid_argument("a $ref that leads nowhere: " + ref);
  }
}

// Walks the schema by its nesting and throws at the first fault, with where as the pointer to the
// schema at hand. Besides testing shapes it fills patterns_, which validate() later reads.
void Schema::prepare(const json& schema, const std::string& where) {
  if (schema.is_boolean()) return;
  if (!schema.is_object()) refuse(where, "a schema is an object or a boolean");
  auto subschema = [&](const json& s, const std::string& place) { prepare(s, where + "/" + place); };
  auto schemaList = [&](const std::string& key) {
    const json& list = schema[key];
    if (!list.is_array() || list.empty()) refuse(where, key + " needs an array of schemas");
    for (std::size_t i = 0; i < list.size(); ++i) subschema(list[i], key + "/" + std::to_string(i));
  };
  for (const auto& item : schema.items()) {
    const std::string& key = item.key();
    const json& v = item.value();
    // An unknown keyword is refused rather than skipped, since a skipped constraint would let
    // values pass unnoticed. A known one without a branch below, const, may hold any value.
    if (knownKeywords().count(key) == 0) refuse(where, "the keyword " + key + " is not checked here");
    if (key == "type") {
      // A single type name is wrapped in an array so that one loop serves both forms.
      json names = v.is_array() ? v : json::array({v});
      if (names.empty()) refuse(where, "type names no type");
      for (const json& name : names) {
        if (!name.is_string() || typeNames().count(name.get<std::string>()) == 0) {
          refuse(where, "type " + name.dump() + " is no type");
        }
      }
    } else if (key == "enum") {
      if (!v.is_array()) refuse(where, "enum needs an array");
    } else if (key == "minimum" || key == "maximum") {
      if (!v.is_number()) refuse(where, key + " needs a number");
    } else if (key == "multipleOf") {
      if (!v.is_number() || numberOf(v) <= 0) refuse(where, "multipleOf needs a number above 0");
    } else if (key == "minLength" || key == "maxLength" || key == "minItems" || key == "maxItems") {
      if (!isNonNegativeInteger(v)) refuse(where, key + " needs a count");
    } else if (key == "pattern") {
      if (!v.is_string()) refuse(where, "pattern needs a string");
      try {
        // The pattern's own text is the key, so equal patterns in different places share one
        // entry.
        patterns_.emplace(v.get<std::string>(), std::regex(v.get<std::string>(), std::regex::ECMAScript));
      } catch (const std::regex_error& e) {
        refuse(where, "pattern " + v.get<std::string>() + " is no regular expression: " + e.what());
      }
    } else if (key == "properties" || key == "$defs") {
      if (!v.is_object()) refuse(where, key + " needs an object");
      for (const auto& p : v.items()) subschema(p.value(), key + "/" + pointerPart(p.key()));
    } else if (key == "required") {
      if (!v.is_array()) refuse(where, "required needs an array");
      for (const json& name : v) {
        if (!name.is_string()) refuse(where, "required names keys by strings");
      }
    } else if (key == "additionalProperties" || key == "items" || key == "not") {
      subschema(v, key);
    } else if (key == "prefixItems" || key == "oneOf" || key == "anyOf" || key == "allOf") {
      schemaList(key);
    } else if (key == "$ref") {
      if (!v.is_string()) refuse(where, "$ref needs a string");
      // Called only for its exception when the target is missing. The target is not walked from
      // here, so a schema that refers to itself does not make this walk endless.
      resolve(v.get<std::string>());
    } else if (key == "$schema" || key == "$comment" || key == "title" || key == "description") {
      if (!v.is_string()) refuse(where, key + " needs a string");
    }
  }
}

// An accepted value gives an empty string; a refused one gives one line per reason, each starting
// with its place in the value.
std::string Schema::check(const json& value) const {
  // Most values are valid: they are checked first without words, and only
  // a value refused is gone through again for its reasons.
  std::string why;
  if (!validate(document_, value, "", nullptr, 0)) validate(document_, value, "", &why, 0);
  return why;
}

// Returns whether the value is accepted, and appends reasons to why unless it is null. A failed
// keyword does not end the call: the rest are still checked, so one pass reports several faults.
bool Schema::validate(const json& schema, const json& value, const std::string& at, std::string* why,
                      int depth) const {
  // A reason is put into words only where it is asked for: alternatives
  // are tried without, and most of them refuse.
  auto fail = [&](auto reason) {
    // The reason arrives as a callable and is run only here, so a silent pass never pays for
    // dumping values into text.
    if (why != nullptr) *why += shown(at) + ": " + std::string(reason()) + "\n";
    return false;
  };
  if (depth > kMaxDepth) return fail([&] { return std::string("the schema refers to itself without end"); });
  if (schema.is_boolean())
    return schema.get<bool>() ? true : fail([&] { return std::string("no value is allowed here"); });
  bool valid = true;

  if (schema.contains("$ref")) {
    // The nested call stands left of && so that it runs even when valid is already false; the
    // other way round its reasons would be lost. The same order is kept below.
    valid = validate(resolve(schema["$ref"].get<std::string>()), value, at, why, depth + 1) && valid;
  }
  if (schema.contains("type")) {
    const json& t = schema["type"];
    bool any = false;
    if (t.is_array()) {
      for (const json& name : t) any = any || hasType(value, name.get_ref<const std::string&>());
    } else {
      any = hasType(value, t.get_ref<const std::string&>());
    }
    if (!any)
      valid = fail(
          [&] { return std::string("is " + std::string(value.type_name()) + ", not of type " + t.dump()); });
  }
  if (schema.contains("enum")) {
    bool any = false;
    for (const json& allowed : schema["enum"]) any = any || allowed == value;
    if (!any)
      valid = fail([&] { return std::string(value.dump() + " is none of " + schema["enum"].dump()); });
  }
  if (schema.contains("const") && !(schema["const"] == value)) {
    valid = fail([&] { return std::string(value.dump() + " is not " + schema["const"].dump()); });
  }

  // Keywords for one kind of value leave the others alone: a string passes a schema holding only
  // minimum. The type keyword is what refuses a wrong kind.
  if (value.is_number()) {
    if (schema.contains("minimum") && numberOf(value) < numberOf(schema["minimum"])) {
      valid = fail(
          [&] { return std::string(value.dump() + " is below the minimum " + schema["minimum"].dump()); });
    }
    if (schema.contains("maximum") && numberOf(value) > numberOf(schema["maximum"])) {
      valid = fail(
          [&] { return std::string(value.dump() + " is above the maximum " + schema["maximum"].dump()); });
    }
    if (schema.contains("multipleOf") && !isMultipleOf(value, schema["multipleOf"])) {
      valid = fail(
          [&] { return std::string(value.dump() + " is no multiple of " + schema["multipleOf"].dump()); });
    }
  }

  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    std::size_t length = codePoints(s);
    if (schema.contains("minLength") && numberOf(schema["minLength"]) > length) {
      valid =
          fail([&] { return std::string("is shorter than " + schema["minLength"].dump() + " characters"); });
    }
    if (schema.contains("maxLength") && numberOf(schema["maxLength"]) < length) {
      valid =
          fail([&] { return std::string("is longer than " + schema["maxLength"].dump() + " characters"); });
    }
    if (schema.contains("pattern")) {
      const std::string& p = schema["pattern"].get_ref<const std::string&>();
      // The search is not anchored, so the pattern "b" accepts "abc"; a schema that means the
      // whole string has to write ^ and $. The lookup with at() counts on prepare() having
      // compiled this pattern.
      if (!std::regex_search(s, patterns_.at(p)))
        valid = fail([&] { return std::string(value.dump() + " does not match " + p); });
    }
  }

  if (value.is_object()) {
    if (schema.contains("required")) {
      for (const json& name : schema["required"]) {
        if (!value.contains(name.get<std::string>()))
          valid = fail([&] { return std::string("lacks the key " + name.get<std::string>()); });
      }
    }
    const json* properties = schema.contains("properties") ? &schema["properties"] : nullptr;
    for (const auto& item : value.items()) {
      // Places are spelled only where a reason will name them.
      std::string place = why != nullptr ? at + "/" + pointerPart(item.key()) : std::string();
      // A key listed in properties is judged by its own schema alone; additionalProperties sees
      // only the keys left over.
      if (properties != nullptr && properties->contains(item.key())) {
        valid = validate((*properties)[item.key()], item.value(), place, why, depth + 1) && valid;
      } else if (schema.contains("additionalProperties")) {
        const json& extra = schema["additionalProperties"];
        // A plain false is caught here so that the reason names the key, instead of the general
        // "no value is allowed here" from the nested call.
        if (extra.is_boolean() && !extra.get<bool>()) {
          valid = fail([&] { return std::string("has the key " + item.key() + ", which is not allowed"); });
        } else {
          valid = validate(extra, item.value(), place, why, depth + 1) && valid;
        }
      }
    }
  }

  if (value.is_array()) {
    // Counts the positions prefixItems covers, so that items starts after them: with two prefix
    // schemas and five elements, items judges indexes 2 to 4. An array shorter than the prefix is
    // not refused for that; minItems sets a least length.
    std::size_t prefix = 0;
    if (schema.contains("prefixItems")) {
      const json& list = schema["prefixItems"];
      prefix = list.size();
      for (std::size_t i = 0; i < prefix && i < value.size(); ++i) {
        valid =
            validate(list[i], value[i], why != nullptr ? at + "/" + std::to_string(i) : at, why, depth + 1) &&
            valid;
      }
    }
    if (schema.contains("items")) {
      for (std::size_t i = prefix; i < value.size(); ++i) {
        valid = validate(schema["items"], value[i], why != nullptr ? at + "/" + std::to_string(i) : at, why,
                         depth + 1) &&
                valid;
      }
    }
    if (schema.contains("minItems") && numberOf(schema["minItems"]) > value.size()) {
      valid = fail([&] { return std::string("has fewer than " + schema["minItems"].dump() + " items"); });
    }
    if (schema.contains("maxItems") && numberOf(schema["maxItems"]) < value.size()) {
      valid = fail([&] { return std::string("has more than " + schema["maxItems"].dump() + " items"); });
    }
  }

  if (schema.contains("allOf")) {
    for (const json& s : schema["allOf"]) valid = validate(s, value, at, why, depth + 1) && valid;
  }
  if (schema.contains("anyOf") || schema.contains("oneOf")) {
    // Both keywords are handled on their own, so a schema with anyOf and oneOf must satisfy each.
    for (const char* key : {"anyOf", "oneOf"}) {
      if (!schema.contains(key)) continue;
      const json& list = schema[key];
      // Each alternative is tried without its reasons, which are made
      // only where none accepts and a reason is asked for.
      std::size_t matched = 0;
      // The count runs to the end without stopping at the first match, because oneOf must notice a
      // second one: two matches satisfy anyOf but fail oneOf.
      for (const json& s : list) {
        if (validate(s, value, at, nullptr, depth + 1)) ++matched;
      }
      bool ok = std::string(key) == "anyOf" ? matched > 0 : matched == 1;
      if (!ok) {
        valid = fail([&] {
          return std::string("matches " + std::to_string(matched) + " of the " + std::to_string(list.size()) +
                             " schemas of " + key);
        });
        // Why each one refuses, where none accepts.
        if (why != nullptr && matched == 0) {
          // The results are dropped, as the refusal is already recorded; these calls only append
          // reasons. When oneOf fails through too many matches there is nothing to list.
          for (const json& s : list) validate(s, value, at, why, depth + 1);
        }
      }
    }
  }
  // Tried without reasons, since a refusal by the inner schema is the wanted outcome here and its
  // words would mislead.
  if (schema.contains("not") && validate(schema["not"], value, at, nullptr, depth + 1)) {
    valid = fail([&] { return std::string("matches the schema that not refuses"); });
  }
  return valid;
}

}  // namespace schema_check
