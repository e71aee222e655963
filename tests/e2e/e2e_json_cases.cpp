// End-to-end cases for the listing for programs (--json): the whole of
// standard output as the JSON lines it must be, for a good disk, damaged
// ones, a refused name, a replaced file, names that do not decode,
// Japanese names, -d, --list, --image, --name and piped input. Every case
// also parses each line with a JSON library, validates it against the
// repository's schema, and runs the same command line without --json: the
// objects must agree with that listing and with the messages of the run.
#include "e2e/e2e_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "charset/display_width.h"
#include "charset/shift_jis.h"
#include "json/schema_check.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const Bytes kOk = text("ok\r\n");
const char kNull[] = "null";

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A JSON string of ASCII text (the cases' names and messages).
std::string q(const std::string& s) { return "\"" + s + "\""; }

std::string problem(const std::string& kind, const std::string& fields, const std::string& message) {
  return "{\"kind\":" + q(kind) + fields + ",\"message\":" + message + "}";
}
std::string problem(const std::string& kind, const std::string& message) { return problem(kind, "", q(message)); }

std::string imageObject(int image, const std::string& diskNameJson, const std::string& diskBytes,
                        const std::string& folderJson, const std::string& directory, int entriesRead,
                        const std::string& problems = "") {
  return "{\"image\":" + std::to_string(image) + ",\"disk_name\":" + diskNameJson + ",\"disk_name_bytes\":" +
         q(hex(diskBytes)) + ",\"folder\":" + folderJson + ",\"directory\":" + q(directory) +
         ",\"entries_read\":" + std::to_string(entriesRead) + ",\"problems\":[" + problems + "]}\n";
}
// An image of ASCII name in its numbered folder, its directory read whole.
std::string imageObject(int image, const std::string& diskName) {
  return imageObject(image, q(diskName), diskName, q(folderName(image)), "read", 48);
}

struct EntryObject {
  int image;
  int entry;
  std::string nameJson;
  std::string bytes;
  int first;
  int last;
  std::string pathJson;
  bool written;
  int clusters;
  int clustersRead;
  std::string problems = "";
  // The ranges of missing_clusters, inside its brackets.
  std::string missing = "";
};

std::string entryObject(const EntryObject& e) {
  int track = e.first / 5;
  int sector = e.first % 5 + 1;
  long size = (static_cast<long>(e.last) - e.first + 1) * 1024;
  return "{\"image\":" + std::to_string(e.image) + ",\"entry\":" + std::to_string(e.entry) +
         ",\"name\":" + e.nameJson + ",\"name_bytes\":" + q(hex(e.bytes)) + ",\"track\":" + std::to_string(track) +
         ",\"sector\":" + std::to_string(sector) + ",\"first_cluster\":" + std::to_string(e.first) +
         ",\"last_cluster\":" + std::to_string(e.last) + ",\"size\":" + std::to_string(size) +
         ",\"path\":" + e.pathJson + ",\"written\":" + (e.written ? "true" : "false") +
         ",\"clusters\":" + std::to_string(e.clusters) + ",\"clusters_read\":" + std::to_string(e.clustersRead) +
         ",\"missing_clusters\":[" + e.missing + "],\"problems\":[" + e.problems + "]}\n";
}
// An entry of ASCII name that came out whole in folder ("" with -d).
std::string wholeEntry(int image, int entry, const std::string& name, int first, int last,
                       const std::string& folder) {
  std::string path = folder.empty() ? name : folder + "/" + name;
  int clusters = last - first + 1;
  return entryObject({image, entry, q(name), name, first, last, q(path), true, clusters, clusters});
}

// trailing and shortBytes are JSON: a count, or null where the file's
// length is not known.
std::string summary(const std::string& fileJson, int images, int entries, int written, int problems, int status,
                    const std::string& fileProblems = "", const std::string& trailing = "0",
                    const std::string& shortBytes = "0") {
  return "{\"summary\":{\"file\":" + fileJson + ",\"images\":" + std::to_string(images) +
         ",\"entries\":" + std::to_string(entries) + ",\"written\":" + std::to_string(written) +
         ",\"problems\":" + std::to_string(problems) + ",\"status\":" + std::to_string(status) +
         ",\"trailing_bytes\":" + trailing + ",\"short_bytes\":" + shortBytes +
         ",\"file_problems\":[" + fileProblems + "]}}\n";
}
const std::string kInput = q("../in.d88");

// ---- What every case checks beyond its standard output -------------------

std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(s);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string withoutCr(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string unhex(const std::string& digits) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// A name as a listing under --utf8 shows it: decoded, each control as "?",
// and the columns it takes.
std::string shown(const std::string& bytes, int& columns) {
  std::string decoded(3 * bytes.size(), '\0');
  bool valid = false;
  decoded.resize(charset::decodeShiftJis(bytes.data(), bytes.size(), decoded.data(), valid));
  std::string out;
  columns = 0;
  for (std::size_t i = 0; i < decoded.size();) {
    auto lead = static_cast<unsigned char>(decoded[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    std::uint32_t c = n == 1 ? lead
                      : n == 2 ? ((lead & 0x1Fu) << 6) | (decoded[i + 1] & 0x3Fu)
                               : ((lead & 0x0Fu) << 12) | ((decoded[i + 1] & 0x3Fu) << 6) | (decoded[i + 2] & 0x3Fu);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += "?";
      columns += 1;
    } else {
      out += decoded.substr(i, n);
      columns += charset::displayWidth(c);
    }
    i += n;
  }
  return out;
}

bool pureAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F || c == '?') return false;
  }
  return true;
}

std::string schemaSkip() {
  static const std::string why = [] {
    if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
      return std::string("python3 with jsonschema is missing (Debian: python3-jsonschema)");
    }
    return std::string();
  }();
  return why;
}

// The schema of the JSON listing, read once.
const schema_check::Schema& schema() {
  static const schema_check::Schema s = schema_check::Schema::fromFile(sourcePath("doc/d88unpack-json.schema.json"));
  return s;
}

// How the text run of a JSON case is made, and what it does.
struct TextRun {
  std::vector<std::string> args;
  std::string shell;  // as Case::shell, "" for the plain line
  bool writes = true;
  bool byName = false;
  bool utf8 = false;
  std::function<void(const std::string&)> setup;
};

// Checks the run of a case with --json: each line is JSON and valid by the
// schema, each object is the one expected on its line, the summary is last
// and counts what came before it, and the same command line without --json
// (textRun) lists the same entries, says the same messages and ends with
// the same status.

void checkAgreement(const std::string& runFolder, const std::string& expected, const TextRun& textRun) {
  const std::vector<std::string>& textArgs = textRun.args;
  const std::string& shell = textRun.shell;
  const bool writes = textRun.writes, byName = textRun.byName, utf8 = textRun.utf8;
  const std::function<void(const std::string&)>& setup = textRun.setup;
  fs::path base = fs::path(runFolder).parent_path();
  std::string out = readAll(base / "stdout");
  std::string err = withoutCr(readAll(base / "stderr"));
  std::vector<json> objects;
  for (const std::string& line : linesOf(out)) {
    try {
      objects.push_back(json::parse(line));
    } catch (const json::exception& e) {
      ADD_FAILURE() << "not JSON: " << line << ": " << e.what();
      return;
    }
    EXPECT_EQ(schema().check(objects.back()), "") << "a line does not follow the schema: " << line;
  }
  // Object by object: the expected lines are JSON too, and each one is the
  // object that the run wrote on that line, whole.
  std::vector<std::string> wanted = linesOf(expected);
  EXPECT_EQ(objects.size(), wanted.size()) << "another number of lines than expected";
  for (std::size_t k = 0; k < wanted.size() && k < objects.size(); ++k) {
    json object;
    try {
      object = json::parse(wanted[k]);
    } catch (const json::exception& e) {
      ADD_FAILURE() << "the case expects no JSON on line " << k + 1 << ": " << wanted[k] << ": " << e.what();
      continue;
    }
    EXPECT_EQ(objects[k], object) << "line " << k + 1 << " is another object than expected:\n"
                                  << objects[k].dump() << "\nexpected:\n" << object.dump();
  }
  ASSERT_FALSE(objects.empty());
  const json& last = objects.back();
  ASSERT_TRUE(last.contains("summary")) << "the summary is not last";

  // The text run of the same command line.
  Outcome text = runTwin(runFolder, textArgs, shell, setup);
  EXPECT_EQ(withoutCr(text.err), err) << "the messages differ from the text run's";
  EXPECT_EQ(text.status, last["summary"]["status"].get<int>()) << "the status differs from the text run's";

  std::string listing;
  int images = 0, entries = 0, written = 0, problems = 0;
  std::vector<std::string> messages;
  auto countProblems = [&](const json& list) {
    for (const json& p : list) {
      ++problems;
      messages.push_back(p["message"].get<std::string>());
    }
  };
  for (std::size_t k = 0; k + 1 < objects.size(); ++k) {
    const json& o = objects[k];
    if (o.contains("entry")) {
      ++entries;
      if (o["written"].get<bool>()) ++written;
      std::string name = unhex(o["name_bytes"].get<std::string>());
      std::string rest = line("", o["track"].get<int>(), o["sector"].get<int>(),
                              static_cast<unsigned>(o["size"].get<long long>())).substr(11);
      if (utf8) {
        int columns = 0;
        name = shown(name, columns);
        for (; columns < 11; ++columns) name += " ";
      } else if (name.size() < 11) {
        name.resize(11, ' ');
      }
      listing += name + rest;
      // A file that is there is where the path says.
      if (writes && o["written"].get<bool>() && o["path"].is_string()) {
        EXPECT_TRUE(fs::exists(fs::path(runFolder) / fs::u8path(o["path"].get<std::string>())))
            << o["path"].get<std::string>();
      }
      if (!o["written"].get<bool>()) {
        EXPECT_TRUE(o["path"].is_null());
      }
      countProblems(o["problems"]);
      continue;
    }
    ++images;
    countProblems(o["problems"]);
    // The header line, where the listing gives one.
    bool picked = !byName || (k + 1 < objects.size() && objects[k + 1].contains("entry"));
    if (o["folder"].is_string() && picked) {
      std::string diskName = unhex(o["disk_name_bytes"].get<std::string>());
      int columns = 0;
      listing += header(utf8 ? shown(diskName, columns) : diskName, o["folder"].get<std::string>());
    }
  }
  countProblems(last["summary"]["file_problems"]);
  EXPECT_EQ(withoutCr(text.out), listing) << "the text run lists other entries";
  EXPECT_EQ(last["summary"]["images"].get<int>(), images);
  EXPECT_EQ(last["summary"]["entries"].get<int>(), entries);
  EXPECT_EQ(last["summary"]["written"].get<int>(), written);
  EXPECT_EQ(last["summary"]["problems"].get<int>(), problems);
  // Every message is a problem, and an ASCII one reads the same.
  int said = 0;
  for (const std::string& l : linesOf(err)) {
    if (l.rfind("d88unpack: ", 0) == 0 && l.find(": ignored: one D88 file is read per run") == std::string::npos) {
      ++said;
    }
  }
  EXPECT_EQ(said, problems) << err;
  for (const std::string& m : messages) {
    if (pureAscii(m) || utf8) {
      EXPECT_NE(err.find("d88unpack: " + m + "\n"), std::string::npos) << m;
    }
  }

  // A validator of the standard's own validates every line too.
  if (!schemaSkip().empty()) GTEST_SKIP() << schemaSkip();
  fs::path lines = base / "json.lines";
  {
    std::ofstream file(lines, std::ios::binary);
    file << withoutCr(out);
  }
  std::string command = "python3 '" + sourcePath("tests/json/validate_lines.py") + "' '" +
                        sourcePath("doc/d88unpack-json.schema.json") + "' '" + lines.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "a line does not follow the schema";
}

// The case's check: the run agrees with the text run, object by object
// with what the case expects.
void agreeWith(Case& c, TextRun textRun) {
  std::string expected = c.out;
  c.check = [expected, textRun](const std::string& run) { checkAgreement(run, expected, textRun); };
}

// A case run with --json, whose whole standard output is expected, and the
// same run without --json to agree with.
Case jsonCase(std::string name, std::function<Bytes()> input, std::vector<std::string> args, std::string out,
              std::string err, int status, Tree tree) {
  TextRun textRun;
  for (const std::string& arg : args) {
    if (arg == "--json") continue;
    textRun.args.push_back(arg);
    if (arg == "--list") textRun.writes = false;
    if (arg == "--utf8") textRun.utf8 = true;
    if (arg.rfind("--name", 0) == 0) textRun.byName = true;
  }
  Case c = makeCase(std::move(name), std::move(input), std::move(args), std::move(out), std::move(err), status,
                    std::move(tree));
  agreeWith(c, textRun);
  return c;
}

void withShell(Case& c, const std::string& shell, std::vector<std::string> textArgs) {
  c.shell = shell;
  TextRun textRun;
  for (const std::string& arg : textArgs) textRun.writes = textRun.writes && arg != "--list";
  textRun.args = std::move(textArgs);
  textRun.shell = shell;
  agreeWith(c, textRun);
}

// ---- The disks ------------------------------------------------------------

std::vector<Image> goodDisks() {
  return {LayoutDisk("GAMES 1").file("README.TXT", 10, kOk).file("HELLO.BAS", 11, text("10 PRINT")).endMarker().image(),
          LayoutDisk("GAMES 2").file("MEMO.TXT", 10, pattern(1, 2048)).endMarker().image()};
}

Tree goodTree() {
  return merge(filesIn("000", {{"README.TXT", padToClusters(kOk)}, {"HELLO.BAS", padToClusters(text("10 PRINT"))}}),
               filesIn("001", {{"MEMO.TXT", pattern(1, 2048)}}));
}

// An entry for each message about one entry:
//   BACK   last cluster below first       not extracted
//   GONE   first cluster's sector missing not extracted
//   a/b    not a plain file name          not extracted
//   BIG    clusters 10 to 900             cut to 820 clusters, 810 read
//   GAP    three clusters, the second gone incomplete
Image damagedDisk() {
  LayoutDisk disk("DAMAGED");
  disk.entry("BACK", 12, 11).entry("GONE", 7, 7).entry("a/b", 10, 10).entry("BIG", 10, 900).entry("GAP", 5, 7)
      .file("OK.TXT", 8, kOk).endMarker().formatTracksUpTo(163);
  Image image = disk.image();
  image.track(1).remove(3);  // cluster 7: the first of GONE, the third of GAP
  image.track(1).remove(2);  // cluster 6: the second of GAP
  return image;
}

// The first disk whole, the second without a directory, the third missing
// its directory sector 4, with no end marker among the 32 entries of
// sectors 3 and 5.
std::vector<Image> imageDamageDisks() {
  Image skipped = LayoutDisk("SKIPPED").file("S.TXT", 5, kOk).endMarker().image();
  skipped.track(0).remove(3);
  Image cut = LayoutDisk("CUT").file("C.TXT", 5, kOk).image();
  cut.track(0).remove(4);
  return {LayoutDisk("WHOLE").file("W.TXT", 5, kOk).endMarker().image(), skipped, cut};
}

// Text of the host in Shift_JIS (a Japanese Windows) decoded, as the JSON
// listing gives it; ASCII stays as it is.
std::string utf8(const std::string& shiftJis) {
  std::string decoded(3 * shiftJis.size(), '\0');
  bool valid = false;
  decoded.resize(charset::decodeShiftJis(shiftJis.data(), shiftJis.size(), decoded.data(), valid));
  return decoded;
}

// 日本語ディスク, ソ.BIN and 表示.TXT.
const std::string kJapaneseDisk = "\x93\xFA\x96\x7B\x8C\xEA\x83\x66\x83\x42\x83\x58\x83\x4E";
const std::string kSo = "\x83\x5C.BIN";
const std::string kHyouji = "\x95\x5C\x8E\xA6.TXT";

}  // namespace

void addJsonCases(std::vector<Case>& cases) {
  const std::string g1 = imageObject(0, "GAMES 1") + wholeEntry(0, 0, "README.TXT", 10, 10, "000") +
                         wholeEntry(0, 1, "HELLO.BAS", 11, 11, "000");
  const std::string g2 = imageObject(1, "GAMES 2") + wholeEntry(1, 0, "MEMO.TXT", 10, 11, "001");
  cases.push_back(jsonCase("JsonGoodDisk", built(goodDisks()), {"--json", "{in}"},
                           g1 + g2 + summary(kInput, 2, 3, 3, 0, 0), "", 0, goodTree()));

  // With -d no image has a folder; --list writes nothing, and says what
  // would be written.
  cases.push_back(jsonCase(
      "JsonSwitchD", built(goodDisks()), {"--json", "{in}", "-d"},
      imageObject(0, q("GAMES 1"), "GAMES 1", kNull, "read", 48) + wholeEntry(0, 0, "README.TXT", 10, 10, "") +
          wholeEntry(0, 1, "HELLO.BAS", 11, 11, "") + imageObject(1, q("GAMES 2"), "GAMES 2", kNull, "read", 48) +
          wholeEntry(1, 0, "MEMO.TXT", 10, 11, "") + summary(kInput, 2, 3, 3, 0, 0),
      "", 0,
      filesIn("", {{"README.TXT", padToClusters(kOk)}, {"HELLO.BAS", padToClusters(text("10 PRINT"))},
                   {"MEMO.TXT", pattern(1, 2048)}})));
  cases.push_back(jsonCase("JsonList", built(goodDisks()), {"--json", "--list", "{in}"},
                           g1 + g2 + summary(kInput, 2, 3, 3, 0, 0), "", 0, {}));

  // Only what is picked gets an object.
  cases.push_back(jsonCase("JsonImage", built(goodDisks()), {"--json", "--image", "1", "{in}"},
                           g2 + summary(kInput, 1, 1, 1, 0, 0), "", 0, filesIn("001", {{"MEMO.TXT", pattern(1, 2048)}})));
  cases.push_back(jsonCase(
      "JsonName", built(goodDisks()), {"--json", "--name", "*.TXT", "--name", "NONE", "{in}"},
      imageObject(0, "GAMES 1") + wholeEntry(0, 0, "README.TXT", 10, 10, "000") + g2 +
          summary(kInput, 2, 2, 2, 1, 1, problem("no_entry_matches", "NONE: no entry matches")),
      says("NONE: no entry matches"), 1,
      merge(filesIn("000", {{"README.TXT", padToClusters(kOk)}}), filesIn("001", {{"MEMO.TXT", pattern(1, 2048)}}))));
  cases.push_back(jsonCase("JsonImageNotThere", built(goodDisks()), {"--json", "--image", "5", "{in}"},
                           summary(kInput, 0, 0, 0, 1, 1,
                                   problem("image_not_in_file", ",\"image\":5", q("image 005: not in this file"))),
                           says("image 005: not in this file"), 1, {}));
  // A header of disk size 0 with more than zeros in it ends the chain: a
  // problem of the file, named by the image it would have been.
  {
    auto sizeZeroAfter = [] {
      std::vector<Image> disks = goodDisks();
      Image zero = disks[0];
      zero.diskSize = 0;
      disks.push_back(zero);
      return fixture::build(disks);
    };
    cases.push_back(jsonCase(
        "JsonDiskSizeZero", sizeZeroAfter, {"--json", "{in}"},
        g1 + g2 +
            summary(kInput, 2, 3, 3, 1, 3,
                    problem("disk_size_zero", ",\"image\":2",
                            q("../in.d88: image 002 has disk size 0: no track of it can be read")),
                    std::to_string(sizeZeroAfter().size() - fixture::build(goodDisks()).size())),
        says("../in.d88: image 002 has disk size 0: no track of it can be read"), 3, goodTree()));
  }
  // The system's reason in UTF-8, whatever standard error gets (on a
  // Japanese Windows, Shift_JIS).
  const std::string noFile = hostText("No such file or directory", WindowsError::FileNotFound);
  cases.push_back(jsonCase("JsonCannotOpen", nullptr, {"--json", "missing.d88"},
                           summary(q("missing.d88"), 0, 0, 0, 1, 1,
                                   problem("cannot_open", "cannot open missing.d88: " + utf8(noFile)), kNull,
                                   kNull),
                           openFailure("missing.d88", noFile), 1, {}));
  cases.push_back(jsonCase("JsonNoDiskImage", [] { return text("short"); }, {"--json", "{in}"},
                           summary(kInput, 0, 0, 0, 1, 3, problem("no_disk_image", "../in.d88: no disk image in this file"), "5"),
                           says("../in.d88: no disk image in this file"), 3, {}));

  // A --output folder that cannot be made is about the file: no image has
  // begun.
  {
    Case output = jsonCase(
        "JsonOutputCannotBeEntered", built(goodDisks()), {"--json", "--output", "afile/x", "{in}"},
        summary(kInput, 0, 0, 0, 1, 2, problem("cannot_enter_directory", "cannot enter directory afile/x: Not a directory")),
        says("cannot enter directory afile/x: Not a directory"), 2, {{"afile", file({})}});
    output.setup = [](const std::string& run) { fixture::writeFile(run + "/afile", {}); };
    output.nativeOnly = true;
    TextRun textRun;
    textRun.args = {"--output", "afile/x", "{in}"};
    textRun.writes = false;
    textRun.setup = output.setup;
    agreeWith(output, textRun);
    cases.push_back(output);
  }

  // A damaged disk: every problem of an entry, in the order said.
  {
    Bytes big(810 * 1024, 0xE5);
    big.resize(820 * 1024, 0);
    const std::string p = "000/";
    std::string out =
        imageObject(0, "DAMAGED") +
        entryObject({0, 0, q("BACK"), "BACK", 12, 11, kNull, false, 0, 0,
                     problem("last_before_first", ",\"last_cluster\":11,\"first_cluster\":12",
                             q(p + "BACK: not extracted: last cluster 11 comes before first cluster 12"))}) +
        entryObject({0, 1, q("GONE"), "GONE", 7, 7, kNull, false, 0, 0,
                     problem("first_cluster_unreadable", ",\"first_cluster\":7",
                             q(p + "GONE: not extracted: first cluster 7 cannot be read"))}) +
        entryObject({0, 2, q("a/b"), "a/b", 10, 10, kNull, false, 0, 0,
                     problem("not_plain_name", p + "a/b: not extracted: not a plain file name")}) +
        entryObject({0, 3, q("BIG"), "BIG", 10, 900, q(p + "BIG"), true, 820, 810,
                     problem("cut", ",\"clusters\":820,\"declared_clusters\":891",
                             q(p + "BIG: cut to 820 clusters: the entry declares 891")) +
                         "," +
                         problem("incomplete", ",\"clusters_read\":810,\"clusters\":820",
                                 q(p + "BIG: incomplete: 810 of 820 clusters read")),
                     "[820,829]"}) +
        entryObject({0, 4, q("GAP"), "GAP", 5, 7, q(p + "GAP"), true, 3, 1,
                     problem("incomplete", ",\"clusters_read\":1,\"clusters\":3",
                             q(p + "GAP: incomplete: 1 of 3 clusters read")),
                     "[6,7]"}) +
        wholeEntry(0, 5, "OK.TXT", 8, 8, "000") + summary(kInput, 1, 6, 3, 6, 3);
    std::string err = says(p + "BACK: not extracted: last cluster 11 comes before first cluster 12") +
                      says(p + "GONE: not extracted: first cluster 7 cannot be read") +
                      says(p + "a/b: not extracted: not a plain file name") +
                      says(p + "BIG: cut to 820 clusters: the entry declares 891") +
                      says(p + "BIG: incomplete: 810 of 820 clusters read") +
                      says(p + "GAP: incomplete: 1 of 3 clusters read");
    cases.push_back(jsonCase("JsonDamagedEntries", built({damagedDisk()}), {"--json", "{in}"}, out, err, 3,
                             filesIn("000", {{"BIG", big}, {"GAP", delivered(Bytes(1024, 0xE5), 1024, 3)},
                                             {"OK.TXT", padToClusters(kOk)}})));
  }

  // The clusters that did not arrive whole, as ranges of cluster numbers:
  //   ONE   10-12, 11 gone          one cluster
  //   TWO   15-21, 16, 19, 20 gone  two ranges
  //   RUN   25-29, 26 to 28 gone    a run of them
  //   a/b   30-32, 31 gone          no file: none read but its first
  //   ALL   13-14, the last two clusters of the file, which is cut inside
  //         13: every one
  {
    auto missingClusters = [] {
      Image disk = LayoutDisk("MISSING")
                       .file("ONE", 10, pattern(10, 3 * 1024))
                       .file("TWO", 15, pattern(15, 7 * 1024))
                       .file("RUN", 25, pattern(25, 5 * 1024))
                       .entry("a/b", 30, 32)
                       .cluster(30, pattern(30, 1024))
                       .cluster(32, pattern(32, 1024))
                       .endMarker()
                       .image();
      disk.track(2).remove(2);                                         // 11
      disk.track(3).remove(2).remove(5);                               // 16, 19
      disk.track(4).remove(1);                                         // 20
      disk.track(5).remove(2).remove(3).remove(4);                     // 26, 27, 28
      disk.track(6).remove(2);                                         // 31
      Image all = LayoutDisk("ALL").file("ALL", 13, pattern(40, 2 * 1024)).endMarker().image();
      // Into the last but one of the last track's records of 16 + 1024 bytes.
      all.truncateAt = fixture::build(all).size() - 1040 - 100;
      return fixture::build(std::vector<Image>{disk, all});
    };
    const std::string p = "000/";
    const std::string cutShort = std::to_string(1040 + 100);
    std::string out =
        imageObject(0, "MISSING") +
        entryObject({0, 0, q("ONE"), "ONE", 10, 12, q(p + "ONE"), true, 3, 2,
                     problem("incomplete", ",\"clusters_read\":2,\"clusters\":3",
                             q(p + "ONE: incomplete: 2 of 3 clusters read")),
                     "[11,11]"}) +
        entryObject({0, 1, q("TWO"), "TWO", 15, 21, q(p + "TWO"), true, 7, 4,
                     problem("incomplete", ",\"clusters_read\":4,\"clusters\":7",
                             q(p + "TWO: incomplete: 4 of 7 clusters read")),
                     "[16,16],[19,20]"}) +
        entryObject({0, 2, q("RUN"), "RUN", 25, 29, q(p + "RUN"), true, 5, 2,
                     problem("incomplete", ",\"clusters_read\":2,\"clusters\":5",
                             q(p + "RUN: incomplete: 2 of 5 clusters read")),
                     "[26,28]"}) +
        entryObject({0, 3, q("a/b"), "a/b", 30, 32, kNull, false, 0, 0,
                     problem("not_plain_name", p + "a/b: not extracted: not a plain file name")}) +
        imageObject(1, "ALL") +
        entryObject({1, 0, q("ALL"), "ALL", 13, 14, q("001/ALL"), true, 2, 0,
                     problem("incomplete", ",\"clusters_read\":0,\"clusters\":2",
                             q("001/ALL: incomplete: 0 of 2 clusters read")),
                     "[13,14]"}) +
        summary(kInput, 2, 5, 4, 5, 3, "", "0", cutShort);
    std::string err = says(p + "ONE: incomplete: 2 of 3 clusters read") +
                      says(p + "TWO: incomplete: 4 of 7 clusters read") +
                      says(p + "RUN: incomplete: 2 of 5 clusters read") +
                      says(p + "a/b: not extracted: not a plain file name") +
                      says("001/ALL: incomplete: 0 of 2 clusters read");
    cases.push_back(jsonCase("JsonMissingClusters", missingClusters, {"--json", "--list", "{in}"}, out, err, 3, {}));
    // Unpacking reads the same clusters and says the same of them; the
    // files hold zeros where the clusters did not arrive.
    Bytes one = withZeros(pattern(10, 3 * 1024), 1024, 1024);
    Bytes two = withZeros(withZeros(pattern(15, 7 * 1024), 1024, 1024), 4 * 1024, 2 * 1024);
    Bytes run = withZeros(pattern(25, 5 * 1024), 1024, 3 * 1024);
    Bytes all = withZeros(pattern(40, 2 * 1024), 1024 - 100, 1024 + 100);
    cases.push_back(jsonCase("JsonMissingClustersUnpacked", missingClusters, {"--json", "{in}"}, out, err, 3,
                             merge(filesIn("000", {{"ONE", one}, {"TWO", two}, {"RUN", run}}),
                                   filesIn("001", {{"ALL", all}}))));
  }

  // Damaged directories: the image's own problems, also where --name picks
  // nothing of it.
  {
    std::string whole = imageObject(0, "WHOLE") + wholeEntry(0, 0, "W.TXT", 5, 5, "000");
    std::string skipped = imageObject(1, q("SKIPPED"), "SKIPPED", kNull, "missing", 0,
                                      problem("no_directory", "image 001: no directory on track 0, disk skipped"));
    std::string incomplete =
        problem("directory_incomplete", ",\"entries_read\":32,\"entries\":48",
                q("image 002: directory incomplete: 32 of 48 entries read"));
    std::string err = says("image 001: no directory on track 0, disk skipped") +
                      says("image 002: directory incomplete: 32 of 48 entries read");
    cases.push_back(jsonCase(
        "JsonDamagedDirectories", built(imageDamageDisks()), {"--json", "{in}"},
        whole + skipped + imageObject(2, q("CUT"), "CUT", q("002"), "incomplete", 32, incomplete) +
            wholeEntry(2, 0, "C.TXT", 5, 5, "002") + summary(kInput, 3, 2, 2, 2, 3),
        err, 3, merge(filesIn("000", {{"W.TXT", padToClusters(kOk)}}), filesIn("002", {{"C.TXT", padToClusters(kOk)}}))));
    cases.push_back(jsonCase(
        "JsonDamagedDirectoriesPickedByName", built(imageDamageDisks()), {"--json", "--name", "W.*", "{in}"},
        whole + skipped + imageObject(2, q("CUT"), "CUT", q("002"), "incomplete", 32, incomplete) +
            summary(kInput, 3, 1, 1, 2, 3),
        err, 3, filesIn("000", {{"W.TXT", padToClusters(kOk)}})));
  }

  // A refused name gets no file and no path; a name twice replaces the
  // first file, which is then no longer there.
  cases.push_back(jsonCase(
      "JsonRefusedName", built({LayoutDisk("REFUSED").file("..", 5, kOk).file("OK.TXT", 6, kOk).endMarker().image()}),
      {"--json", "{in}"},
      imageObject(0, "REFUSED") +
          entryObject({0, 0, q(".."), "..", 5, 5, kNull, false, 0, 0,
                       problem("not_plain_name", "000/..: not extracted: not a plain file name")}) +
          wholeEntry(0, 1, "OK.TXT", 6, 6, "000") + summary(kInput, 1, 2, 1, 1, 3),
      says("000/..: not extracted: not a plain file name"), 3, filesIn("000", {{"OK.TXT", padToClusters(kOk)}})));
  {
    std::string replaces = problem("replaces", ",\"earlier_image\":0,\"earlier_path\":\"000/A.TXT\"",
                                   q("000/A.TXT: replaces 000/A.TXT from image 000, written before in this run"));
    cases.push_back(jsonCase(
        "JsonReplacement",
        built({LayoutDisk("TWICE").file("A.TXT", 5, text("first")).file("A.TXT", 6, text("second")).endMarker().image()}),
        {"--json", "{in}"},
        imageObject(0, "TWICE") + entryObject({0, 0, q("A.TXT"), "A.TXT", 5, 5, kNull, false, 1, 1}) +
            entryObject({0, 1, q("A.TXT"), "A.TXT", 6, 6, q("000/A.TXT"), true, 1, 1, replaces}) +
            summary(kInput, 1, 2, 1, 1, 3),
        says("000/A.TXT: replaces 000/A.TXT from image 000, written before in this run"), 3,
        filesIn("000", {{"A.TXT", padToClusters(text("second"))}})));
    // With -d across images: the earlier image's objects are out already.
    std::string acrossReplaces = problem("replaces", ",\"earlier_image\":0,\"earlier_path\":\"A.TXT\"",
                                         q("A.TXT: replaces A.TXT from image 000, written before in this run"));
    cases.push_back(jsonCase(
        "JsonReplacementAcrossImages",
        built({LayoutDisk("ONE").file("A.TXT", 5, text("first")).endMarker().image(),
               LayoutDisk("TWO").file("A.TXT", 5, text("second")).endMarker().image()}),
        {"--json", "{in}", "-d"},
        imageObject(0, q("ONE"), "ONE", kNull, "read", 48) + wholeEntry(0, 0, "A.TXT", 5, 5, "") +
            imageObject(1, q("TWO"), "TWO", kNull, "read", 48) +
            entryObject({1, 0, q("A.TXT"), "A.TXT", 5, 5, q("A.TXT"), true, 1, 1, acrossReplaces}) +
            summary(kInput, 2, 2, 2, 1, 3),
        says("A.TXT: replaces A.TXT from image 000, written before in this run"), 3,
        filesIn("", {{"A.TXT", padToClusters(text("second"))}})));
  }

  // The D88 file in an entry's way, with -d and in a numbered folder: the
  // same problem whether the run unpacks or only lists.
  for (bool numbered : {false, true}) {
    for (bool lists : {false, true}) {
      const std::string entry = numbered ? "X.D88" : "IN.D88";
      const std::string path = numbered ? "000/X.D88" : "IN.D88";
      const std::string folder = numbered ? "000" : "";
      const Bytes input = fixture::build(
          LayoutDisk("DISK").file("FIRST.TXT", 5, kOk).file(entry, 6, kOk).endMarker().image());
      std::vector<std::string> args = {"--json", path};
      if (!numbered) args.push_back("-d");
      if (lists) args.insert(args.begin(), "--list");
      Tree tree = numbered ? filesIn("000", {{"X.D88", input}}) : filesIn("", {{"IN.D88", input}});
      if (!lists) tree = merge(tree, filesIn(folder, {{"FIRST.TXT", padToClusters(kOk)}}));
      Case c = jsonCase(
          std::string("JsonInputInTheWay") + (numbered ? "Numbered" : "SwitchD") + (lists ? "Listed" : "Unpacked"),
          nullptr, args,
          imageObject(0, q("DISK"), "DISK", numbered ? q("000") : kNull, "read", 48) +
              wholeEntry(0, 0, "FIRST.TXT", 5, 5, folder) +
              entryObject({0, 1, q(entry), entry, 6, 6, kNull, false, 0, 0,
                           problem("is_input_file", path + ": not extracted: it is the D88 file being read")}) +
              summary(q(path), 1, 2, 1, 1, 2),
          says(path + ": not extracted: it is the D88 file being read"), 2, tree);
      c.setup = [input, path](const std::string& run) {
        fs::create_directories(fs::path(run + "/" + path).parent_path());
        fixture::writeFile(run + "/" + path, input);
      };
      TextRun textRun;
      textRun.args.assign(args.begin(), args.end());
      textRun.args.erase(std::find(textRun.args.begin(), textRun.args.end(), "--json"));
      textRun.writes = !lists;
      textRun.setup = c.setup;
      agreeWith(c, textRun);
      cases.push_back(c);
    }
  }

  // Names that do not decode have a null name, and under --utf8 no file;
  // 80 decodes to the control U+0080, which is escaped; the quote and the
  // backslash are escaped too.
  cases.push_back(jsonCase(
      "JsonNamesThatDoNotDecode",
      built({LayoutDisk("D\"\\").file("A\x85\x40", 5, kOk).file("A\x80", 6, kOk).endMarker().image(),
             LayoutDisk("\x85\x40").file("B", 5, kOk).endMarker().image()}),
      {"--json", "--utf8", "{in}"},
      imageObject(0, q("D\\u0022\\u005c"), "D\"\\", q("000"), "read", 48) +
          entryObject({0, 0, kNull, "A\x85\x40", 5, 5, kNull, false, 0, 0,
                       problem("not_shift_jis", "cannot write 000/A?@: not a Shift_JIS name")}) +
          entryObject({0, 1, q("A\\u0080"), "A\x80", 6, 6, q("000/A\\u0080"), true, 1, 1}) +
          imageObject(1, kNull, "\x85\x40", q("001"), "read", 48) + wholeEntry(1, 0, "B", 5, 5, "001") +
          summary(kInput, 2, 3, 2, 1, 2),
      says("cannot write 000/A?@: not a Shift_JIS name"), 2,
      merge(filesIn("000", {{"A\xC2\x80", padToClusters(kOk)}}), filesIn("001", {{"B", padToClusters(kOk)}}))));

  // Japanese names: decoded, and the path is UTF-8 where the host got the
  // decoded name (Windows, or --utf8); elsewhere it is the disk's bytes,
  // which are no UTF-8, and null.
  {
    std::vector<Image> disk = {
        LayoutDisk(kJapaneseDisk).file(kSo, 5, kOk).file(kHyouji, 6, pattern(2, 1024)).endMarker().image()};
    const std::string so = "\xE3\x82\xBD.BIN";
    const std::string hyouji = "\xE8\xA1\xA8\xE7\xA4\xBA.TXT";
    const std::string diskName = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF";
    for (bool utf8 : {false, true}) {
      bool decoded = utf8 || windowsHost();
      std::vector<std::string> args = {"--json", "{in}"};
      if (utf8) {
      args.insert(args.begin(), "--utf8");
    }
      cases.push_back(jsonCase(
          utf8 ? "JsonJapaneseNamesUtf8" : "JsonJapaneseNames", built(disk), args,
          imageObject(0, q(diskName), kJapaneseDisk, q("000"), "read", 48) +
              entryObject({0, 0, q(so), kSo, 5, 5, decoded ? q("000/" + so) : kNull, true, 1, 1}) +
              entryObject({0, 1, q(hyouji), kHyouji, 6, 6, decoded ? q("000/" + hyouji) : kNull, true, 1, 1}) +
              summary(kInput, 1, 2, 2, 0, 0),
          "", 0,
          filesIn("000", {{decoded ? so : kSo, padToClusters(kOk)}, {decoded ? hyouji : kHyouji, pattern(2, 1024)}})));
    }
  }

  // Piped input: the file is "-".
  {
    Case piped = jsonCase("JsonPipedInput", built(goodDisks()), {"--json", "-"},
                          g1 + g2 + summary(q("-"), 2, 3, 3, 0, 0), "", 0, goodTree());
    withShell(piped, "exec {cmd}{args} <../in.d88 >../stdout 2>../stderr", {"-"});
    cases.push_back(piped);
  }

  // ---- Objects that the schema must take --------------------------------------
  // A header of disk size 0 with content after the 64th image would have
  // been image 64.
  {
    auto sixtyFourAndSizeZero = [] {
      std::vector<Image> disks(64, LayoutDisk("D").file("F.TXT", 5, kOk).endMarker().image());
      Image zero = disks[0];
      zero.diskSize = 0;
      disks.push_back(zero);
      return fixture::build(disks);
    };
    std::string out;
    for (int i = 0; i < 64; ++i) out += imageObject(i, "D") + wholeEntry(i, 0, "F.TXT", 5, 5, folderName(i));
    const std::string said = "../in.d88: image 064 has disk size 0: no track of it can be read";
    std::size_t zeroImage = sixtyFourAndSizeZero().size() -
                            fixture::build(std::vector<Image>(64, LayoutDisk("D").file("F.TXT", 5, kOk).endMarker().image())).size();
    cases.push_back(jsonCase("JsonDiskSizeZeroAfter64Images", sixtyFourAndSizeZero, {"--json", "--list", "{in}"},
                             out + summary(kInput, 64, 64, 64, 1, 3, problem("disk_size_zero", ",\"image\":64", q(said)),
                                           std::to_string(zeroImage)),
                             says(said), 3, {}));
  }
  // A nameless entry (sixteen zero bytes before the end marker) has an
  // empty name and no file, and says nothing. An entry whose last cluster
  // lies two before its first has a size of -1024.
  cases.push_back(jsonCase(
      "JsonNamelessAndBackwardEntries",
      built({LayoutDisk("GAMES 1").file("README.TXT", 10, kOk).rawEntry(Bytes(16, 0)).entry("BACK", 12, 10)
                 .endMarker().image()}),
      {"--json", "{in}"},
      imageObject(0, "GAMES 1") + wholeEntry(0, 0, "README.TXT", 10, 10, "000") +
          "{\"image\":0,\"entry\":1,\"name\":\"\",\"name_bytes\":\"\",\"track\":0,\"sector\":1,\"first_cluster\":0,"
          "\"last_cluster\":0,\"size\":1024,\"path\":null,\"written\":false,\"clusters\":0,\"clusters_read\":0,"
          "\"missing_clusters\":[],\"problems\":[]}\n"
          "{\"image\":0,\"entry\":2,\"name\":\"BACK\",\"name_bytes\":\"4241434b\",\"track\":2,\"sector\":3,"
          "\"first_cluster\":12,\"last_cluster\":10,\"size\":-1024,\"path\":null,\"written\":false,\"clusters\":0,"
          "\"clusters_read\":0,\"missing_clusters\":[],\"problems\":[{\"kind\":\"last_before_first\",\"last_cluster\":10,\"first_cluster\":12,"
          "\"message\":\"000/BACK: not extracted: last cluster 10 comes before first cluster 12\"}]}\n" +
          summary(kInput, 1, 3, 1, 1, 3),
      says("000/BACK: not extracted: last cluster 10 comes before first cluster 12"), 3,
      filesIn("000", {{"README.TXT", padToClusters(kOk)}})));

  // ---- Bytes after the chain of images, and bytes missing from it -----------
  // The chain ends where a header cannot be read whole, has disk size 0, or
  // would follow the 64th image; what lies after that is said of in the
  // summary only. A cut inside the last image shows as the bytes missing.
  {
    const Bytes first = fixture::build(goodDisks()[0]);
    const Bytes both = fixture::build(goodDisks());
    auto withTail = [first](Bytes tail) {
      return [first, tail] {
        Bytes d88 = first;
        d88.insert(d88.end(), tail.begin(), tail.end());
        return d88;
      };
    };
    auto sample = [](std::size_t length) {
      return [length] {
        std::ifstream in(sourcePath("sample/sample.d88"), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(length);
        return bytes;
      };
    };
    // The sample's first image, 15,440 bytes, listed.
    const std::string sampleFirst = imageObject(0, "SAMPLE DISK 1") + wholeEntry(0, 0, "README.TXT", 10, 10, "000") +
                                    wholeEntry(0, 1, "HELLO.BAS", 11, 11, "000") +
                                    wholeEntry(0, 2, "TITLE.BIN", 12, 14, "000");
    // The second disk of goodDisks() with a cluster that no entry holds,
    // last in the image: a cut that takes it loses nothing listed.
    Image second = LayoutDisk("GAMES 2").file("MEMO.TXT", 10, pattern(1, 2048)).endMarker().cluster(20, pattern(3, 1024))
                       .image();
    const std::size_t secondLength = fixture::build(second).size();
    second.truncateAt = secondLength - 700;
    const Bytes cutInside = fixture::build(std::vector<Image>{goodDisks()[0], second});
    for (const auto& [name, input, out, trailing, shortBytes] :
         std::vector<std::tuple<std::string, std::function<Bytes()>, std::string, std::size_t, std::size_t>>{
             {"JsonSampleCutOneByteIntoSecondHeader", sample(15441), sampleFirst, 1, 0},
             {"JsonSampleCutOneByteShortOfSecondHeader", sample(15440 + 687), sampleFirst, 687, 0},
             {"JsonOneByteFFAfterImage", withTail(Bytes(1, 0xFF)), g1, 1, 0},
             {"JsonBytesFFShortOfAHeaderAfterImage", withTail(Bytes(687, 0xFF)), g1, 687, 0},
             {"JsonZeroPaddingAfterImage", withTail(Bytes(2000, 0)), g1, 2000, 0},
             {"JsonHeaderOfZerosAfterImage", withTail(Bytes(688, 0)), g1, 688, 0},
             {"JsonCutInsideLastImage", [cutInside] { return cutInside; },
              g1 + imageObject(1, "GAMES 2") + wholeEntry(1, 0, "MEMO.TXT", 10, 11, "001"), 0, 700},
             {"JsonWholeFileHasNoBytesOver", [both] { return both; }, g1 + g2, 0, 0}}) {
      int images = name == "JsonCutInsideLastImage" || name == "JsonWholeFileHasNoBytesOver" ? 2 : 1;
      int entries = name.rfind("JsonSample", 0) == 0 ? 3 : images == 2 ? 3 : 2;
      cases.push_back(jsonCase(name, input, {"--json", "--list", "{in}"},
                               out + summary(kInput, images, entries, entries, 0, 0, "", std::to_string(trailing),
                                             std::to_string(shortBytes)),
                               "", 0, {}));
    }
    // Read from a pipe, the file's length is not known: null, as after an
    // open failure (JsonCannotOpen).
    Case piped = jsonCase("JsonThroughPipeLengthsNotKnown", built(goodDisks()), {"--json", "--list", "-"},
                          g1 + g2 + summary(q("-"), 2, 3, 3, 0, 0, "", kNull, kNull), "", 0, {});
    withShell(piped, "cat ../in.d88 | {cmd}{args} >../stdout 2>../stderr", {"--list", "-"});
    cases.push_back(piped);
  }

  // ---- Objects that say the wrong thing -------------------------------------
  // Two problems of one image: its directory sector 4 is missing, and a
  // plain file 000 takes the folder's name. Its entry gets no file.
  {
    Image cut = LayoutDisk("CUT").file("C.TXT", 5, kOk).image();
    cut.track(0).remove(4);
    const std::string notDir = hostText("Not a directory", WindowsError::AccessDenied);
    const std::string cannotEnter = "cannot enter directory 000: " + notDir;
    const std::string incomplete = "image 000: directory incomplete: 32 of 48 entries read";
    Case c = jsonCase("JsonTwoProblemsOfAnImage", built({cut}), {"--json", "{in}"},
                      imageObject(0, q("CUT"), "CUT", q("000"), "incomplete", 32,
                                  problem("cannot_enter_directory", cannotEnter) + "," +
                                      problem("directory_incomplete", ",\"entries_read\":32,\"entries\":48", q(incomplete))) +
                          entryObject({0, 0, q("C.TXT"), "C.TXT", 5, 5, kNull, false, 0, 0}) +
                          summary(kInput, 1, 1, 0, 2, 2),
                      says(cannotEnter) + says(incomplete), 2, {{"000", file(text("in the way"))}});
    c.setup = [](const std::string& run) { fixture::writeFile(run + "/000", text("in the way")); };
    c.nativeOnly = true;
    TextRun textRun;
    textRun.args = {"{in}"};
    textRun.setup = c.setup;
    agreeWith(c, textRun);
    cases.push_back(c);
  }
  // Two patterns that pick nothing: two problems of the file.
  cases.push_back(jsonCase(
      "JsonTwoPatternsPickNothing", built(goodDisks()), {"--json", "--list", "--name", "NONE", "--name", "*.NO", "{in}"},
      summary(kInput, 0, 0, 0, 2, 1,
              problem("no_entry_matches", "NONE: no entry matches") + "," +
                  problem("no_entry_matches", "*.NO: no entry matches")),
      says("NONE: no entry matches") + says("*.NO: no entry matches"), 1, {}));
  // --name that picks entries of the first image only: one image object,
  // counted once.
  cases.push_back(jsonCase("JsonNamePicksOneImage", built(goodDisks()), {"--json", "--list", "--name", "HELLO.*", "{in}"},
                           imageObject(0, "GAMES 1") + wholeEntry(0, 1, "HELLO.BAS", 11, 11, "000") +
                               summary(kInput, 1, 1, 1, 0, 0),
                           "", 0, {}));
  // Another run's file takes the folder's number while the files are
  // written: the folder cannot be put in place, and its entries have no
  // file.
  {
    const std::string said = "cannot enter directory 000: Not a directory";
    Case c = jsonCase("JsonFolderTakenByAFile", built({goodDisks()[0]}), {"--json", "{in}"},
                      imageObject(0, q("GAMES 1"), "GAMES 1", q("000"), "read", 48,
                                  problem("cannot_enter_directory", said)) +
                          entryObject({0, 0, q("README.TXT"), "README.TXT", 10, 10, kNull, false, 1, 1}) +
                          entryObject({0, 1, q("HELLO.BAS"), "HELLO.BAS", 11, 11, kNull, false, 1, 1}) +
                          summary(kInput, 1, 2, 0, 1, 2),
                      says(said), 2, {{"000", file(text("made by another run\n"))}});
    c.faults = "file-taken:1";
    c.nativeOnly = true;  // the Windows host puts each file in place as it is written
#ifdef D88UNPACK_FAULTS_COMMAND
    TextRun textRun;
    textRun.args = {"{in}"};
    textRun.shell = std::string("exec env D88UNPACK_FAULT=file-taken:1 ") + D88UNPACK_FAULTS_COMMAND +
                    "{args} >../stdout 2>../stderr </dev/null";
    agreeWith(c, textRun);
#endif
    cases.push_back(c);
  }
  // A name that Windows cannot hold: a file elsewhere, there a file that
  // could not be written, of the host's reason, not a name that does not
  // decode.
  {
    Image disk = LayoutDisk("WIN").file("A?B.TXT", 5, kOk).file("OK.TXT", 6, kOk).endMarker().image();
    const std::string refused = "cannot write 000/A?B.TXT: character not allowed in a Windows file name";
    bool windows = windowsHost();
    cases.push_back(jsonCase(
        "JsonNameThatWindowsRefuses", built({disk}), {"--json", "{in}"},
        imageObject(0, "WIN") +
            (windows ? entryObject({0, 0, q("A?B.TXT"), "A?B.TXT", 5, 5, kNull, false, 0, 0,
                                    problem("cannot_write", refused)})
                     : wholeEntry(0, 0, "A?B.TXT", 5, 5, "000")) +
            wholeEntry(0, 1, "OK.TXT", 6, 6, "000") + summary(kInput, 1, 2, windows ? 1 : 2, windows ? 1 : 0, windows ? 2 : 0),
        windows ? says(refused) : "", windows ? 2 : 0,
        windows ? filesIn("000", {{"OK.TXT", padToClusters(kOk)}})
                : filesIn("000", {{"A?B.TXT", padToClusters(kOk)}, {"OK.TXT", padToClusters(kOk)}})));
  }
}

}  // namespace e2e
