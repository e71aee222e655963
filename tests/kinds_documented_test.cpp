// Every kind of problem is named where users and programs look it up: the
// README's table of messages, the manual page and the JSON schema. The
// README and the manual page are searched for the kind's message: its text
// made by describe with placeholders for every field, whose fixed words
// must come in order on one line of the document.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tool/problem.h"
#include "tool/text_line.h"

#ifndef D88UNPACK_SOURCE_DIR
#define D88UNPACK_SOURCE_DIR "."
#endif

namespace {

constexpr char kPlaceholder[] = "\x01";
constexpr std::int64_t kNumber = 7777777;
constexpr host::ErrorCode kReason = 2;

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The fixed words of the kind's message, in order: the pieces between its
// fields, each trimmed of blanks.
std::vector<std::string> fixedWords(tool::ProblemKind kind) {
  tool::Problem p{kind, kNumber, kNumber};
  p.image = static_cast<std::int32_t>(kNumber);
  p.subject = kPlaceholder;
  p.place = kPlaceholder;
  p.name = kPlaceholder;
  p.earlierName = kPlaceholder;
  p.earlierNumber = kPlaceholder;
  // The form without a reason of the host where a kind has one.
  p.reason = kind == tool::ProblemKind::NotShiftJis ? 0 : kReason;
  p.placeReason = kReason;
  tool::TextLine line;
  line.start(tool::NameForm::Bytes);
  tool::describe(p, line);
  std::string text(line.bytes(), line.length());
  replaceAll(text, std::to_string(kNumber), kPlaceholder);
  replaceAll(text, host::errorText(kReason, false), kPlaceholder);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(kPlaceholder, start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t first = piece.find_first_not_of(' ');
    std::size_t last = piece.find_last_not_of(' ');
    if (first != std::string::npos) words.push_back(piece.substr(first, last - first + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// Whether some line of text holds every word, in order.
bool someLineHolds(const std::string& text, const std::vector<std::string>& words) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& word : words) {
      at = line.find(word, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += word.size();
    }
    if (all) return true;
  }
  return false;
}

class KindsDocumented : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = D88UNPACK_SOURCE_DIR;
    if (!readFile(root + "/README.md", readme_) || !readFile(root + "/man/d88unpack.1", manual_) ||
        !readFile(root + "/doc/d88unpack-json.schema.json", schema_)) {
      GTEST_SKIP() << "the documents are not readable from " << root;
    }
    // The manual page's words as they are shown: roff's escaped hyphen.
    replaceAll(manual_, "\\-", "-");
  }

  std::string readme_, manual_, schema_;
};

TEST_F(KindsDocumented, EveryKindHasItsMessage) {
  for (int k = 0; k < tool::kProblemKinds; ++k) {
    auto kind = static_cast<tool::ProblemKind>(k);
    std::vector<std::string> words = fixedWords(kind);
    const char* name = tool::kindInfo(kind).name;
    // A kind whose text says nothing but its fields names nothing.
    ASSERT_FALSE(words.empty()) << name << " describes to no words of its own";
    std::string all;
    for (const std::string& w : words) all += "[" + w + "]";
    EXPECT_TRUE(someLineHolds(readme_, words)) << name << ": README.md has no line with " << all;
    EXPECT_TRUE(someLineHolds(manual_, words)) << name << ": man/d88unpack.1 has no line with " << all;
  }
}

TEST_F(KindsDocumented, TheSchemaNamesEveryKind) {
  for (int k = 0; k < tool::kProblemKinds; ++k) {
    std::string name = tool::kindInfo(static_cast<tool::ProblemKind>(k)).name;
    EXPECT_NE(schema_.find("\"" + name + "\""), std::string::npos) << name;
  }
  // The README's table names each kind as the JSON does.
  for (int k = 0; k < tool::kProblemKinds; ++k) {
    std::string name = tool::kindInfo(static_cast<tool::ProblemKind>(k)).name;
    EXPECT_NE(readme_.find("| `" + name + "` |"), std::string::npos) << name;
  }
}

// The keys that the schema requires of its object of that title, in the
// order listed.
std::vector<std::string> requiredKeys(const std::string& schema, const std::string& title) {
  std::vector<std::string> keys;
  std::size_t at = schema.find("\"title\": \"" + title + "\"");
  if (at == std::string::npos) return keys;
  at = schema.find("\"required\": [", at);
  std::size_t end = at == std::string::npos ? at : schema.find(']', at);
  if (end == std::string::npos) return keys;
  for (std::size_t q = schema.find('"', schema.find('[', at)); q < end; q = schema.find('"', q)) {
    std::size_t close = schema.find('"', q + 1);
    keys.push_back(schema.substr(q + 1, close - q - 1));
    q = close + 1;
  }
  return keys;
}

// The README's example of an image's and an entry's object holds every key
// the schema requires of it, in that order, and its text names each key of
// an entry that the example does not make plain.
TEST_F(KindsDocumented, TheReadmeShowsEveryKeyOfTheObjects) {
  for (const char* title : {"image", "entry"}) {
    std::vector<std::string> keys = requiredKeys(schema_, title);
    ASSERT_GT(keys.size(), 5u) << title;
    std::string start = std::string("    {\"image\":0,\"") + (std::string(title) == "entry" ? "entry" : "disk_name");
    std::size_t line = readme_.find(start);
    ASSERT_NE(line, std::string::npos) << title;
    std::string example = readme_.substr(line, readme_.find('\n', line) - line);
    std::size_t at = 0;
    for (const std::string& key : keys) {
      std::size_t found = example.find("\"" + key + "\":", at);
      EXPECT_NE(found, std::string::npos) << title << ": " << key << " is not in the README's example, in order";
      if (found != std::string::npos) at = found;
    }
  }
  for (const char* key : {"entry", "name", "name_bytes", "size", "path", "written", "clusters", "clusters_read",
                          "missing_clusters"}) {
    EXPECT_NE(readme_.find(std::string("`") + key + "`"), std::string::npos) << key;
  }
}

}  // namespace
