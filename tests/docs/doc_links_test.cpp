// The documents' links: every relative link of the Markdown files at the top
// of the tree and in doc/ leads to a file that exists, and every link with a
// #fragment to a heading of its target, as GitHub names headings. Every page
// of doc/ is reached from the README. The checker itself is tested first on
// small documents held in memory, so that a checker that finds nothing
// cannot pass for a tree without broken links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Link {
  int line;
  std::string target;
};

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

std::size_t indentOf(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') {
    ++n;
  }
  return n;
}

// A fence of ``` or ~~~ opens or closes a code block.
bool isFence(const std::string& line) {
  const std::size_t n = indentOf(line);
  return n < 4 && (line.compare(n, 3, "```") == 0 || line.compare(n, 3, "~~~") == 0);
}

// The lines of a document that are prose, each with its number: fenced code
// blocks and indented ones (four blanks, after a blank line or another such
// line; a line indented so within a paragraph goes on with the paragraph)
// are left out.
std::vector<std::pair<int, std::string>> proseLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> prose;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  bool previousBlankOrCode = true;
  for (int number = 1; std::getline(in, line); ++number) {
    if (isFence(line)) {
      fenced = !fenced;
      previousBlankOrCode = true;
      continue;
    }
    if (fenced) {
      continue;
    }
    if (isBlank(line)) {
      previousBlankOrCode = true;
      continue;
    }
    if (indentOf(line) >= 4 && previousBlankOrCode) {
      continue;
    }
    previousBlankOrCode = false;
    prose.emplace_back(number, line);
  }
  return prose;
}

// The line with each code span replaced by a word, so that brackets inside
// code are never taken for a link.
std::string withoutCodeSpans(const std::string& line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '`') {
      out += line[i++];
      continue;
    }
    std::size_t ticks = 0;
    while (i + ticks < line.size() && line[i + ticks] == '`') {
      ++ticks;
    }
    const std::size_t close = line.find(std::string(ticks, '`'), i + ticks);
    if (close == std::string::npos) {
      out.append(line, i, ticks);
      i += ticks;
      continue;
    }
    out += "code";
    i = close + ticks;
  }
  return out;
}

// Inline links and images, [text](target) and [text](target "title").
std::vector<Link> linksOf(const std::string& text) {
  std::vector<Link> links;
  for (const auto& [number, raw] : proseLines(text)) {
    const std::string line = withoutCodeSpans(raw);
    for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
      int depth = 0;
      std::size_t close = open;
      for (; close < line.size(); ++close) {
        if (line[close] == '[') {
          ++depth;
        } else if (line[close] == ']' && --depth == 0) {
          break;
        }
      }
      if (close + 1 >= line.size() || line[close + 1] != '(') {
        continue;
      }
      const std::size_t start = close + 2;
      const std::size_t end = line.find_first_of(" )", start);
      if (end == std::string::npos) {
        continue;
      }
      links.push_back({number, line.substr(start, end - start)});
    }
  }
  return links;
}

// GitHub's name for a heading: lower case, punctuation dropped (letters,
// digits, '-', '_' and every byte of a character beyond ASCII are kept),
// each blank a '-'.
std::string slugOf(const std::string& heading) {
  std::string slug;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
      slug += static_cast<char>(byte < 0x80 ? std::tolower(byte) : byte);
    } else if (c == ' ') {
      slug += '-';
    }
  }
  return slug;
}

// The fragments that the headings of a document answer to; a heading's name
// that came before gets -1, -2, … on its later headings.
std::set<std::string> anchorsOf(const std::string& text) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const auto& [number, line] : proseLines(text)) {
    (void)number;
    const std::size_t n = indentOf(line);
    if (n >= 4) {
      continue;
    }
    std::size_t level = 0;
    while (n + level < line.size() && line[n + level] == '#') {
      ++level;
    }
    if (level == 0 || level > 6 || (n + level < line.size() && line[n + level] != ' ')) {
      continue;
    }
    std::string heading = line.substr(std::min(line.size(), n + level + 1));
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '#' || heading.back() == '\r')) {
      heading.pop_back();
    }
    const std::string slug = slugOf(heading);
    const int count = seen[slug]++;
    anchors.insert(count == 0 ? slug : slug + "-" + std::to_string(count));
  }
  return anchors;
}

bool isExternal(const std::string& target) {
  for (const char* scheme : {"http:", "https:", "mailto:", "ftp:"}) {
    if (target.rfind(scheme, 0) == 0) {
      return true;
    }
  }
  return false;
}

// The target of a relative link of the document at docPath (both relative
// to the top of the tree, with '/'), without its fragment.
std::string resolve(const std::string& docPath, const std::string& path) {
  if (path.empty()) {
    return docPath;
  }
  return (fs::path(docPath).parent_path() / path).lexically_normal().generic_string();
}

struct Tree {
  std::map<std::string, std::string> markdown;            // path -> text
  std::function<bool(const std::string& path)> otherFile;  // any other file or folder
};

// One line per link that leads nowhere: "doc/a.md:3: b.md#x: ...".
std::vector<std::string> brokenLinks(const Tree& tree) {
  std::vector<std::string> broken;
  for (const auto& [docPath, text] : tree.markdown) {
    for (const Link& link : linksOf(text)) {
      if (isExternal(link.target)) {
        continue;
      }
      const std::size_t hash = link.target.find('#');
      const std::string path = resolve(docPath, link.target.substr(0, hash));
      const std::string where = docPath + ":" + std::to_string(link.line) + ": " + link.target + ": ";
      const auto doc = tree.markdown.find(path);
      if (path.rfind("../", 0) == 0 || path == "..") {
        broken.push_back(where + "leads out of the tree");
      } else if (doc == tree.markdown.end() && !tree.otherFile(path)) {
        broken.push_back(where + "no such file");
      } else if (hash != std::string::npos) {
        const std::string fragment = link.target.substr(hash + 1);
        if (doc == tree.markdown.end()) {
          broken.push_back(where + "a fragment of a file that is no Markdown document");
        } else if (anchorsOf(doc->second).count(fragment) == 0) {
          broken.push_back(where + "no heading " + fragment + " in " + path);
        }
      }
    }
  }
  return broken;
}

// The Markdown documents that the links reach from `start`, itself included.
std::set<std::string> reachedFrom(const Tree& tree, const std::string& start) {
  std::set<std::string> reached{start};
  std::vector<std::string> pending{start};
  while (!pending.empty()) {
    const std::string docPath = pending.back();
    pending.pop_back();
    const auto doc = tree.markdown.find(docPath);
    if (doc == tree.markdown.end()) {
      continue;
    }
    for (const Link& link : linksOf(doc->second)) {
      if (isExternal(link.target)) {
        continue;
      }
      const std::string path = resolve(docPath, link.target.substr(0, link.target.find('#')));
      if (tree.markdown.count(path) != 0 && reached.insert(path).second) {
        pending.push_back(path);
      }
    }
  }
  return reached;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tree's documents: the Markdown files at its top and in doc/.
Tree sourceTree() {
  const fs::path root = D88UNPACK_SOURCE_DIR;
  Tree tree;
  for (const fs::path& folder : {root, root / "doc"}) {
    for (const auto& item : fs::directory_iterator(folder)) {
      if (item.is_regular_file() && item.path().extension() == ".md") {
        tree.markdown[fs::relative(item.path(), root).generic_string()] = readFile(item.path());
      }
    }
  }
  tree.otherFile = [root](const std::string& path) { return fs::exists(root / path); };
  return tree;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(DocLinks, HeadingsAreNamedAsGitHubNamesThem) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Quick start", "quick-start"},
      {"Listing for programs: `--json`", "listing-for-programs---json"},
      {"Where the tool deliberately differs from a plain reading of the format",
       "where-the-tool-deliberately-differs-from-a-plain-reading-of-the-format"},
      {"Worst-case input", "worst-case-input"},
      {"What keeps it there (and why)", "what-keeps-it-there-and-why"},
      {"snake_case 2.0", "snake_case-20"},
  };
  for (const auto& [heading, slug] : cases) {
    EXPECT_EQ(slugOf(heading), slug) << heading;
  }
  EXPECT_EQ(anchorsOf("# Notes\n\n## Notes\n### Notes ##\n"), (std::set<std::string>{"notes", "notes-1", "notes-2"}));
  EXPECT_EQ(anchorsOf("#hashtag\n    # indented code\n```\n# fenced\n```\n## Real\n"), (std::set<std::string>{"real"}));
}

struct LinkCase {
  const char* what;
  std::map<std::string, std::string> markdown;
  std::vector<std::string> broken;
};

TEST(DocLinks, EachBrokenLinkIsFoundAndNoOtherIs) {
  const std::string guide = "# Guide\n\n## The Windows tests\n\nText.\n";
  const std::vector<LinkCase> cases = {
      {"a link to a page and to one of its headings",
       {{"README.md", "See [the guide](doc/guide.md) and [Windows](doc/guide.md#the-windows-tests).\n"},
        {"doc/guide.md", guide}},
       {}},
      {"a link to a page that is not there",
       {{"README.md", "Intro.\n\nSee [speed](doc/speed.md).\n"}, {"doc/guide.md", guide}},
       {"README.md:3: doc/speed.md: no such file"}},
      {"a link to a heading that is not there",
       {{"README.md", "[Windows](doc/guide.md#windows-tests)\n"}, {"doc/guide.md", guide}},
       {"README.md:1: doc/guide.md#windows-tests: no heading windows-tests in doc/guide.md"}},
      {"a fragment of the page itself",
       {{"README.md", "# Quick start\n\n[up](#quick-start), [gone](#quick-stop)\n"}},
       {"README.md:3: #quick-stop: no heading quick-stop in README.md"}},
      {"links back from doc/ are resolved against doc/",
       {{"README.md", "# Speed\n"},
        {"doc/guide.md", "[back](../README.md#speed) [sister](guide.md) [wrong](README.md)\n"}},
       {"doc/guide.md:1: README.md: no such file"}},
      {"a link out of the tree",
       {{"README.md", "[up](../other/README.md)\n"}},
       {"README.md:1: ../other/README.md: leads out of the tree"}},
      {"other files, titles and external links",
       {{"README.md", "[licence](LICENSE \"the licence\") [web](https://example.org/x.md) "
                      "[![logo](doc/logo.png)](doc/guide.md)\n"},
        {"doc/guide.md", guide}},
       {"README.md:1: doc/logo.png: no such file"}},
      {"brackets in code are no links",
       {{"README.md", "`[a](b.md)` and ``[!x](y)``\n\n    [code](block.md)\n\n```\n[fenced](f.md)\n```\n"
                      "text\n    [continued](c.md)\n"}},
       {"README.md:9: c.md: no such file"}},
  };
  for (const LinkCase& c : cases) {
    Tree tree;
    tree.markdown = c.markdown;
    tree.otherFile = [](const std::string& path) { return path == "LICENSE"; };
    EXPECT_EQ(joined(brokenLinks(tree)), joined(c.broken)) << c.what;
  }
}

TEST(DocLinks, PagesNotReachedFromTheReadmeAreFound) {
  Tree tree;
  tree.markdown = {{"README.md", "[a](doc/a.md)\n"},
                   {"doc/a.md", "[b](b.md#x)\n"},
                   {"doc/b.md", "# X\n"},
                   {"doc/orphan.md", "[a](a.md)\n"}};
  EXPECT_EQ(reachedFrom(tree, "README.md"), (std::set<std::string>{"README.md", "doc/a.md", "doc/b.md"}));
}

TEST(DocLinks, EveryLinkOfTheTreesDocumentsLeadsSomewhere) {
  const Tree tree = sourceTree();
  ASSERT_GT(tree.markdown.count("README.md"), 0u);
  EXPECT_EQ(joined(brokenLinks(tree)), "");
}

TEST(DocLinks, EveryPageOfDocIsReachedFromTheReadme) {
  const Tree tree = sourceTree();
  const std::set<std::string> reached = reachedFrom(tree, "README.md");
  for (const auto& [path, text] : tree.markdown) {
    (void)text;
    if (path.rfind("doc/", 0) == 0) {
      EXPECT_GT(reached.count(path), 0u) << path << " is linked from no page that the README leads to";
    }
  }
}

}  // namespace
