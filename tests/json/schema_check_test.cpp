// The validator that holds the --json lines to the schema file: each
// keyword accepts and refuses, and the repository's schema accepts the
// tool's objects and refuses objects that break its form.
#include "json/schema_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using schema_check::Schema;

// Schema and value are held as JSON text and parsed only when a row runs, so a row reads like the
// schema file and the line it stands for. The text must parse: json::parse throws otherwise, which
// ends the whole test and leaves the later rows unrun.
struct KeywordCase {
  const char* schema;
  const char* value;
  bool valid;
};

TEST(SchemaCheck, EachKeywordAcceptsAndRefuses) {
  // Some rows guard number handling. 3.0 counts as an integer. 18446744073709551615 is 2^64-1,
  // beyond a signed 64-bit integer, and must not turn negative against minimum 0.
  // 9223372036854775807 is one above its maximum, yet both round to 2^63 as doubles, so the
  // comparison has to be made on integers. For oneOf, -1 matches only the type and is valid, 1
  // matches both branches and -1.5 neither, so those two are refused.
  const std::vector<KeywordCase> cases = {
      {R"({"type":"integer"})", "3", true},
      {R"({"type":"integer"})", "3.0", true},
      {R"({"type":"integer"})", "3.5", false},
      {R"({"type":"integer"})", "\"3\"", false},
      {R"({"type":"integer"})", "true", false},
      {R"({"type":["string","null"]})", "null", true},
      {R"({"type":["string","null"]})", "\"x\"", true},
      {R"({"type":["string","null"]})", "0", false},
      {R"({"type":"boolean"})", "false", true},
      {R"({"type":"boolean"})", "0", false},
      {R"({"type":"number"})", "-1.5", true},
      {R"({"type":"object"})", "[]", false},
      {R"({"type":"array"})", "[]", true},
      {R"({"minimum":0,"maximum":64})", "64", true},
      {R"({"minimum":0,"maximum":64})", "65", false},
      {R"({"minimum":0,"maximum":64})", "-1", false},
      {R"({"minimum":0})", "18446744073709551615", true},
      {R"({"maximum":9223372036854775806})", "9223372036854775807", false},
      {R"({"multipleOf":1024})", "-1024", true},
      {R"({"multipleOf":1024})", "1023", false},
      {R"({"multipleOf":1024})", "0", true},
      {R"({"pattern":"^([0-9a-f]{2}){0,11}$"})", "\"\"", true},
      {R"({"pattern":"^([0-9a-f]{2}){0,11}$"})", "\"0a1b\"", true},
      {R"({"pattern":"^([0-9a-f]{2}){0,11}$"})", "\"0A\"", false},
      {R"({"pattern":"^([0-9a-f]{2}){0,11}$"})", "\"0a1\"", false},
      {R"({"pattern":"b"})", "\"abc\"", true},  // searched, not anchored
      {R"({"pattern":"b"})", "7", true},        // only strings have patterns
      {R"({"minLength":1,"maxLength":2})", "\"\"", false},
      {R"({"minLength":1,"maxLength":2})", "\"\u30bd\u30bd\"", true},  // characters, not bytes
      {R"({"minLength":1,"maxLength":2})", "\"abc\"", false},
      {R"({"const":48})", "48", true},
      {R"({"const":48})", "47", false},
      {R"({"const":"cut"})", "\"cut \"", false},
      {R"({"enum":["read","missing"]})", "\"missing\"", true},
      {R"({"enum":["read","missing"]})", "\"Read\"", false},
      {R"({"enum":[0,1,2,3]})", "3", true},
      {R"({"enum":[0,1,2,3]})", "4", false},
      {R"({"required":["a","b"]})", R"({"a":1,"b":2})", true},
      {R"({"required":["a","b"]})", R"({"a":1})", false},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"a":1})", false},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"b":1})", true},
      {R"({"properties":{"a":{}},"additionalProperties":false})", R"({"a":1,"b":2})", false},
      {R"({"properties":{"a":{}},"additionalProperties":false})", R"({"a":1})", true},
      {R"({"additionalProperties":{"type":"integer"}})", R"({"a":1,"b":"x"})", false},
      {R"({"items":{"type":"integer"}})", "[1,2,3]", true},
      {R"({"items":{"type":"integer"}})", "[1,\"2\",3]", false},
      {R"({"prefixItems":[{"type":"string"}],"items":{"type":"integer"}})", "[\"a\",1]", true},
      {R"({"prefixItems":[{"type":"string"}],"items":{"type":"integer"}})", "[1,1]", false},
      {R"({"prefixItems":[{"type":"string"}],"items":{"type":"integer"}})", "[\"a\",\"b\"]", false},
      {R"({"minItems":1,"maxItems":2})", "[]", false},
      {R"({"minItems":1,"maxItems":2})", "[1,2,3]", false},
      {R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "-1", true},
      {R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "1", false},  // both
      {R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "-1.5", false},  // neither
      {R"({"anyOf":[{"type":"integer"},{"minimum":0}]})", "1", true},
      {R"({"anyOf":[{"type":"integer"},{"minimum":0}]})", "-1.5", false},
      {R"({"allOf":[{"type":"integer"},{"minimum":0}]})", "-1", false},
      {R"({"allOf":[{"type":"integer"},{"minimum":0}]})", "1", true},
      {R"({"not":{"type":"null"}})", "null", false},
      {R"({"not":{"type":"null"}})", "0", true},
      {R"({"$defs":{"n":{"type":"integer"}},"$ref":"#/$defs/n"})", "1", true},
      {R"({"$defs":{"n":{"type":"integer"}},"$ref":"#/$defs/n"})", "\"1\"", false},
      {R"({"$defs":{"n":{"type":"integer"}},"properties":{"a":{"$ref":"#/$defs/n","maximum":2}}})", R"({"a":3})",
       false},
      {R"({"items":{"$ref":"#"},"type":"array"})", "[[],[[]]]", true},
      {R"({"items":{"$ref":"#"},"type":"array"})", "[[],[1]]", false},
      {"true", "{}", true},
      {"false", "{}", false},
      {R"({"title":"t","description":"d","$comment":"c","$schema":"https://json-schema.org/draft/2020-12/schema"})",
       "1", true},
  };
  for (const KeywordCase& c : cases) {
    Schema schema(json::parse(c.schema));
    std::string why = schema.check(json::parse(c.value));
    // Only the verdict is compared here; the reasons are printed when a row fails, and their exact
    // wording is left to SaysWhereAndWhy.
    EXPECT_EQ(why.empty(), c.valid) << c.schema << " against " << c.value << ": " << why;
  }
}

TEST(SchemaCheck, RefusesSchemasItCannotHoldTo) {
  // Each schema must be refused by the constructor, before any value is checked. The
  // exclusiveMinimum row hides its keyword under properties, so it passes only if subschemas are
  // examined too. The last row is the bare number 3, which is neither an object nor a boolean.
  for (const char* schema : {R"({"patternProperties":{}})", R"({"format":"uri"})", R"({"type":"int"})",
                             R"({"pattern":"("})", R"({"$ref":"#/$defs/none"})", R"({"$ref":"other.json"})",
                             R"({"properties":{"a":{"exclusiveMinimum":0}}})", R"({"oneOf":[]})",
                             R"({"multipleOf":0})", R"({"minLength":-1})", R"(3)"}) {
    // A row that is not JSON at all fails here instead of passing, since the parse error of
    // nlohmann::json does not derive from std::invalid_argument.
    EXPECT_THROW(Schema(json::parse(schema)), std::invalid_argument) << schema;
  }
}

TEST(SchemaCheck, SaysWhereAndWhy) {
  Schema schema(json::parse(R"({"properties":{"a":{"type":"array","items":{"maximum":3}}}})"));
  // Array places count from zero: the 1 at /a/0 is within the maximum and gives no line, the 5 at
  // /a/1 gives one. The newline belongs to the reason.
  EXPECT_EQ(schema.check(json::parse(R"({"a":[1,5]})")), "/a/1: 5 is above the maximum 3\n");
}

// ---- The repository's schema ------------------------------------------------

const Schema& toolSchema() {
  // Built on the first call and shared by the later ones, so the file is read and its patterns
  // compiled once. If fromFile throws, nothing is kept and the next call tries again. The
  // directory macro has to be a string literal, because it is joined to the path at compile time.
  static const Schema schema = Schema::fromFile(D88UNPACK_SOURCE_DIR "/doc/d88unpack-json.schema.json");
  return schema;
}

// The three samples must stay acceptable and keep their shape, as the refusal rows point into
// them, for instance at /problems/0. The bytes are the name in hex: 47414d4553 is GAMES.
const char kImage[] =
    R"({"image":0,"disk_name":"GAMES","disk_name_bytes":"47414d4553","folder":"000","directory":"incomplete",)"
    R"("entries_read":32,"problems":[{"kind":"directory_incomplete","entries_read":32,"entries":48,)"
    R"("message":"image 000: directory incomplete: 32 of 48 entries read"}]})";
const char kEntry[] =
    R"({"image":63,"entry":47,"name":"A.TXT","name_bytes":"412e545854","track":1,"sector":1,"first_cluster":5,)"
    R"("last_cluster":4,"size":0,"path":null,"written":false,"clusters":0,"clusters_read":0,"missing_clusters":[],"problems":[)"
    R"({"kind":"last_before_first","last_cluster":4,"first_cluster":5,"message":"x"}]})";
// The numbers agree with each other: 64 images of 48 entries make 3072. Everything sits under the
// summary key, so pointers into this sample begin with /summary.
const char kSummary[] =
    R"({"summary":{"file":"in.d88","images":64,"entries":3072,"written":0,"problems":1,"status":3,)"
    R"("trailing_bytes":687,"short_bytes":0,"file_problems":[)"
    R"({"kind":"disk_size_zero","image":64,"message":"in.d88: image 064 has disk size 0: no track of it can be read"}]}})";

TEST(SchemaCheck, ToolSchemaAcceptsTheToolsObjects) {
  for (const char* line : {kImage, kEntry, kSummary}) {
    // Comparing with the empty string, not calling accepts, makes a failure print the validator's
    // reasons.
    EXPECT_EQ(toolSchema().check(json::parse(line)), "") << line;
  }
  // A nameless entry: sixteen bytes of zeros before the end marker.
  json nameless = json::parse(kEntry);
  nameless["name"] = "";
  nameless["name_bytes"] = "";
  EXPECT_EQ(toolSchema().check(nameless), "");
  // Clusters that did not arrive whole, past cluster 819 too.
  json missing = json::parse(kEntry);
  // A pair may name the same cluster twice, as [6,6] does; the refusal rows show that one or three
  // numbers are no substitute.
  missing["missing_clusters"] = json::parse("[[6,6],[8,9],[820,829]]");
  EXPECT_EQ(toolSchema().check(missing), "");
  // Piped input, or a file that could not be opened: the lengths are not known.
  json stream = json::parse(kSummary);
  // The key stays and its value becomes null. Leaving the key out is a different case, which the
  // short_bytes row below expects to be refused.
  stream["summary"]["trailing_bytes"] = nullptr;
  stream["summary"]["short_bytes"] = nullptr;
  EXPECT_EQ(toolSchema().check(stream), "");
}

// Each row breaks one place in a sample that the test above shows to be accepted, so a refusal
// comes from that change.
TEST(SchemaCheck, ToolSchemaRefusesBrokenObjects) {
  struct Change {
    const char* line;
    const char* pointer;
    json value;  // a discarded value removes the key
  };
  // Null could not mark a removal, since it is a JSON value that a row may want to set.
  const json gone = json::value_t::discarded;
  // Some values are wrong in one respect only. The size -67107840 is -65535 times 1024, so a check
  // for multiples of 1024 alone would pass it. The long name_bytes is well-formed hex, 26 digits
  // for 13 bytes, so its length is what must be refused.
  const std::vector<Change> changes = {
      {kImage, "/image", 64},
      {kImage, "/folder", "0000"},
      {kImage, "/directory", "lost"},
      {kImage, "/disk_name_bytes", "4"},
      {kImage, "/problems/0/entries", 47},
      {kImage, "/problems/0/kind", "no_directory"},
      {kImage, "/entries_read", gone},
      {kImage, "/extra", 1},
      {kEntry, "/size", 1000},
      {kEntry, "/size", -67107840},
      {kEntry, "/name_bytes", "41424344454647484950515253"},
      {kEntry, "/written", 1},
      {kEntry, "/sector", 6},
      {kEntry, "/problems/0/message", gone},
      {kEntry, "/problems/0/kind", "unknown"},
      {kEntry, "/missing_clusters", gone},
      {kEntry, "/missing_clusters", json::parse("[[5]]")},
      {kEntry, "/missing_clusters", json::parse("[[5,6,7]]")},
      {kEntry, "/missing_clusters", json::parse("[[-1,6]]")},
      {kEntry, "/missing_clusters", json::parse("[[\"5\",6]]")},
      {kEntry, "/missing_clusters", json::parse("[5,6]")},
      {kSummary, "/summary/status", 4},
      {kSummary, "/summary/trailing_bytes", -1},
      {kSummary, "/summary/short_bytes", "0"},
      {kSummary, "/summary/short_bytes", gone},
      {kSummary, "/summary/file_problems/0/image", 65},
      {kSummary, "/summary/images", 65},
      {kSummary, "/summary/oops", 0},
  };
  for (const Change& c : changes) {
    // Parsed anew for each row, so that changes do not pile up.
    json object = json::parse(c.line);
    json::json_pointer place(c.pointer);
    if (c.value.is_discarded()) {
      // A key is erased through its parent: /problems/0/message goes to /problems/0 and drops
      // message, while /entries_read has the whole object as parent. Erasing an absent key does
      // nothing, so a misspelled one leaves the object valid and the row fails.
      object.at(place.parent_pointer()).erase(place.back());
    } else {
      // Indexing by pointer creates a missing member, which is how /extra and /summary/oops add
      // keys. A pointer meant for an existing key must match it exactly, or the row tests an added
      // key instead.
      object[place] = c.value;
    }
    EXPECT_NE(toolSchema().check(object), "") << object.dump();
  }
  EXPECT_NE(toolSchema().check(json::parse("[]")), "");
  EXPECT_NE(toolSchema().check(json::parse("{}")), "");
}

}  // namespace
