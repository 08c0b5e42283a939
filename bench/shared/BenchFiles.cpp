/*
 * Makes pseudo-random benchmark inputs on first request and hands out their paths. Everything
 * lives in one temporary folder, owned by the static in Dir() and removed when that static is
 * destroyed at normal exit. LargeFile and FileTree each keep their path in a static, so the size
 * of the first call decides and later sizes are ignored.
 */
#include "bench/shared/BenchFiles.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace sharedbench {

namespace {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "upd-bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

ScratchDir& Dir() {
    static ScratchDir dir;
    return dir;
}

void WriteRandom(const std::filesystem::path& file, size_t bytes, unsigned seed) {
    std::filesystem::create_directories(file.parent_path());
    std::mt19937_64 gen(seed);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream out(file, std::ios::binary);
    while (bytes > 0) {
        for (auto& word : block) word = gen();
        // The last write is cut to what is left, so sizes need not be multiples of the block or of
        // eight bytes.
        const size_t chunk = std::min(bytes, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        bytes -= chunk;
    }
}

}  // namespace

size_t EnvSize(const char* name, size_t fallback) {
    const char* text = getenv(name);
    // An empty variable counts as unset; text that does not start with a number makes std::stoul
    // throw.
    return text != nullptr && *text != '\0' ? std::stoul(text) : fallback;
}

std::filesystem::path Scratch() {
    return Dir().path;
}

const std::filesystem::path& LargeFile(size_t mib) {
    static const std::filesystem::path file = [mib] {
        const auto path = Dir().path / "large.bin";
        WriteRandom(path, mib << 20, 1);
        return path;
    }();
    return file;
}

const std::filesystem::path& FileTree(size_t mib) {
    static const std::filesystem::path root = [mib] {
        const auto base = Dir().path / "treebase";
        // A quarter in four large files, the rest in 32 KiB files, 200 to a folder.
        for (int i = 0; i < 4; ++i)
            WriteRandom(base / "tree" / "big" / ("large" + std::to_string(i)), (mib << 20) / 16, i);
        // With mib = 128, the large files take 8 MiB each and 96 MiB / 32 KiB gives 3072 small
        // ones, in dir0 to dir15.
        const size_t small = ((mib << 20) * 3 / 4) / (32 << 10);
        for (size_t i = 0; i < small; ++i) {
            // Sizes vary from 32768 down to 32168 bytes, so most files do not end on a 512-byte
            // tar block and need padding.
            WriteRandom(
                base / "tree" / ("dir" + std::to_string(i / 200)) / ("file" + std::to_string(i)),
                (32 << 10) - static_cast<size_t>(i % 7) * 100, static_cast<unsigned>(i));
        }
        return base;
    }();
    return root;
}

}  // namespace sharedbench
