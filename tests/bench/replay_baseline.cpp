// The floor a replay is measured against: a native program that only reads
// a scenario and converts each of its value fields with glibc's strtold.
//
//   replay_baseline write FILE ROWS   writes a log of ROWS rows of 32
//                                     readings with a time column
//   replay_baseline read FILE         reads it and prints the seconds taken
//
// The log is what a data logger writes: a time stamp every 100 ms and 32
// readings with two decimals, each wandering near a level of its own, now
// and then jumping (to 320 or more, which a limit hold treats as invalid,
// or anywhere), from a fixed seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int write(const char* path, long rows) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 2;
  std::fputs("time", f);
  for (int c = 1; c <= 32; ++c) std::fprintf(f, ",IN%d", c);
  std::fputs("\n", f);
  std::mt19937_64 random(2026);
  std::vector<double> level(32);
  for (int c = 0; c < 32; ++c) level[static_cast<std::size_t>(c)] = 20.0 + 9.0 * c;
  long long ms = 0;
  for (long r = 0; r < rows; ++r, ms += 100) {
    const long long day = ms / 86'400'000, of = ms % 86'400'000;
    std::fprintf(f, "2026-10-%02lld %02lld:%02lld:%02lld.%03lld", 24 + day, of / 3'600'000, of / 60'000 % 60,
                 of / 1000 % 60, of % 1000);
    for (double& l : level) {
      const auto u = random();
      l += static_cast<double>(static_cast<int>(u % 201) - 100) / 100.0;
      double v = l;
      if (u % 997 == 0) v = 320 + static_cast<double>(u % 1000);
      if (u % 991 == 0) v = -static_cast<double>(u % 100000) / 7.0;
      std::fprintf(f, ",%.2f", v);
    }
    std::fputs("\n", f);
  }
  return std::fclose(f) == 0 ? 0 : 2;
}

int read(const char* path) {
  const auto begin = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 2;
  char line[1 << 16];
  long double sum = 0;
  long fields = 0;
  if (!std::fgets(line, sizeof line, f)) return 2;  // the header
  while (std::fgets(line, sizeof line, f)) {
    char* at = std::strchr(line, ',');  // past the time
    while (at) {
      char* end = nullptr;
      sum += std::strtold(at + 1, &end);
      ++fields;
      at = std::strchr(end, ',');
    }
  }
  std::fclose(f);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%.3f s for %ld fields (sum %.3Lg)\n", seconds, fields, sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read(argv[2]);
  std::fprintf(stderr, "usage: replay_baseline write FILE ROWS | read FILE\n");
  return 2;
}
