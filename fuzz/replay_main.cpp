// A plain driver for a fuzz target, for builds without libFuzzer: linked
// with a target's source, it runs the target's checks on inputs kept on
// disk, as the ordinary test suite does with the seed corpus and the
// inputs of fuzz/regressions/.
//
//     replay FOLDER...
//
// calls LLVMFuzzerInitialize once, when the target defines it, and then
// LLVMFuzzerTestOneInput on every file of each folder in turn, in the
// order of their names; files whose names begin with a dot and README.md
// are not inputs. A broken check aborts inside the target, as under
// libFuzzer; the driver itself fails when a folder cannot be read or holds
// no input at all, so that a corpus that went missing is not taken for one
// that passed. It says on standard error how many inputs it ran from each
// folder, and the name of each before running it, so that the last name
// said before an abort is the input that broke a check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional in a target, as in libFuzzer: null when the target has none.
__attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
}

namespace {

namespace fs = std::filesystem;

bool isInput(const fs::directory_entry& item) {
  const std::string name = item.path().filename().string();
  std::error_code ignored;
  return item.is_regular_file(ignored) && !name.empty() && name[0] != '.' && name != "README.md";
}

// The inputs of one folder, in the order of their names; false when the
// folder cannot be read.
bool inputsOf(const fs::path& folder, std::vector<fs::path>& inputs) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (const fs::directory_entry& item : it) {
    if (isInput(item)) inputs.push_back(item.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return true;
}

bool readWhole(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t total = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> inputs;
    if (!inputsOf(argv[i], inputs)) {
      std::fprintf(stderr, "replay: cannot read the folder %s\n", argv[i]);
      return 1;
    }
    for (const fs::path& input : inputs) {
      std::vector<std::uint8_t> bytes;
      if (!readWhole(input, bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
        return 1;
      }
      std::fprintf(stderr, "replay: %s (%zu bytes)\n", input.c_str(), bytes.size());
      // libFuzzer hands an empty input a pointer that can be read all the same.
      static const std::uint8_t none = 0;
      LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs of %s passed\n", inputs.size(), argv[i]);
    total += inputs.size();
  }
  if (total == 0) {
    std::fprintf(stderr, "replay: no input in the folders given\n");
    return 1;
  }
  return 0;
}
