// Time to a verdict on a 1 GiB file: the checksum tool against md5sum alone.
// Goal: the tool takes at most 1.1 times as long as the digest program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgRun.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// 1 << 30 bytes, written as 1024 blocks of 1 MiB.
constexpr size_t kFileSize = size_t{1} << 30;
constexpr int kRounds = 3;
// The checksum tool as built next to this benchmark; BENCH_BINARY_DIR comes from the build.
const std::string kTool = BENCH_BINARY_DIR "/checksum/checksum";

// Runs a program to its end; returns its standard output.
std::string runCapture(const std::vector<std::string>& args) {
    // args[0] is the program and the rest its arguments; only standard output is kept.
    return progrun::Run(args[0], std::vector<std::string>(args.begin() + 1, args.end())).out;
}

// Runs the command 3 times and keeps the fastest wall-clock time; output not starting with
// expectPrefix makes it return -1, which main treats as failure.
double bestSeconds(const std::vector<std::string>& args, const std::string& expectPrefix) {
    double best = 1e30;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = Clock::now();
        std::string out = runCapture(args);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        // rfind at position 0 is a prefix test.
        if (out.rfind(expectPrefix, 0) != 0) {
            std::fprintf(stderr, "unexpected output from %s: %s\n", args[0].c_str(), out.c_str());
            return -1;
        }
        best = std::min(best, s);
    }
    return best;
}

bool makeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> block(1 << 20);
    unsigned x = 12345;
    // One pseudo-random 1 MiB block, each byte the top 8 bits of a linear congruential step.
    for (auto& b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    bool ok = true;
    for (size_t done = 0; ok && done < kFileSize; done += block.size()) {
        // The first byte takes the low byte of the block index: the block at offset 3 MiB gets 3.
        block[0] = static_cast<unsigned char>(done >> 20);  // no two blocks alike
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    // A failed close counts as a failed write, since buffered data may not have reached the file.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string file = (fs::path(BENCH_BINARY_DIR) / "checksum_bench.data").string();
    if (!makeFile(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        fs::remove(file);
        return 1;
    }
    // Warm the page cache and learn the digest.
    std::string out = runCapture({"md5sum", "--", file});
    // md5sum prints the digest, a blank and the file name; the digest is the text before the first
    // blank.
    std::string digest = out.substr(0, out.find(' '));

    double alone = bestSeconds({"md5sum", "--", file}, digest);
    // The tool checks the file against the digest md5sum just gave, so its run should print
    // Success.
    double tool = bestSeconds({kTool, "-t", "md5", "-f", file, "-e", digest}, "Success");
    fs::remove(file);
    if (alone <= 0 || tool <= 0) return 1;

    // 2.2 s for the tool against 2.0 s for md5sum gives 1.10, just within the goal.
    double ratio = tool / alone;
    std::printf("checksum_bench: 1 GiB file, best of %d\n", kRounds);
    std::printf("  md5sum alone     %.3f s\n", alone);
    std::printf("  checksum verdict %.3f s\n", tool);
    std::printf("  ratio            %.3f (goal <= 1.10) %s\n", ratio, ratio <= 1.10 ? "met" : "NOT MET");
    return 0;
}
