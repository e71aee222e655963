// A validator of JSON values against a JSON Schema (draft 2020-12), for the
// keywords that the tool's schema of its --json lines uses, so that tests
// and the fuzz target hold the output to the schema file itself:
//   type, enum, const, minimum, maximum, multipleOf, minLength, maxLength,
//   pattern (ECMAScript, as std::regex reads it, searched, not anchored),
//   properties, required, additionalProperties, items, prefixItems,
//   minItems, maxItems, oneOf, anyOf, allOf, not, $ref (within the
//   document: "#" and "#/..." pointers) and $defs;
//   $schema, $comment, title and description are notes.
// A schema that uses any other keyword is refused when it is read, so that
// a keyword added to the file is never ignored here.
#pragma once

#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace schema_check {

class Schema {
 public:
  // Takes the schema document; throws std::invalid_argument when it uses a
  // keyword not listed above, gives a keyword a value of the wrong kind,
  // holds a pattern that std::regex refuses, or a $ref that leads nowhere.
  explicit Schema(nlohmann::json document);
  // Reads the schema document from a file (throws as above, and
  // std::runtime_error when the file cannot be read or parsed).
  static Schema fromFile(const std::string& path);

  // Empty when value is valid; otherwise why not: the place in the value
  // (a JSON pointer) and the keyword that refuses it, one reason a line.
  std::string check(const nlohmann::json& value) const;
  bool accepts(const nlohmann::json& value) const { return check(value).empty(); }

 private:
  void prepare(const nlohmann::json& schema, const std::string& where);
  const nlohmann::json& resolve(const std::string& ref) const;
  bool validate(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at,
                std::string* why, int depth) const;

  nlohmann::json document_;
  std::map<std::string, std::regex> patterns_;
};

}  // namespace schema_check
