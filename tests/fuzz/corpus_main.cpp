// A fuzz target's entry point run once on each file of its corpus, without
// libFuzzer (as LLVM's DUMMY_MAIN builds a target): the ordinary sanitizer
// build runs every input kept there, so one that makes the target fail
// fails the native tests too.
//
//   TARGET_corpus FOLDER|FILE...
//
// Each input is handed over in a buffer of its own size, as libFuzzer
// does, so that a read past its end is a fault. The name of each input is
// printed before it runs: after a fault, the last one named is the culprit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files an argument names: the regular files of a folder, by name, or
// the file itself. False when it names neither.
bool inputsOf(const fs::path& argument, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error))
      if (entry.is_regular_file()) files.push_back(entry.path());
    if (error) return false;
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
  }
  if (!fs::is_regular_file(argument, error)) return false;
  inputs.push_back(argument);
  return true;
}

bool readAll(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER|FILE...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i)
    if (!inputsOf(argv[i], inputs)) {
      std::fprintf(stderr, "%s: no such folder or file\n", argv[i]);
      return 2;
    }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs to run\n", argv[1]);
    return 2;
  }
  for (const fs::path& path : inputs) {
    std::vector<std::uint8_t> bytes;
    if (!readAll(path, bytes)) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      return 2;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::printf("%zu inputs, none failed\n", inputs.size());
  return 0;
}
