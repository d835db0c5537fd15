// Disk images for the host tests of the volume layer and the engine: made by the real tools
// (mkfs.fat and mtools, mkntfs and ntfscp), cached per build, attached as drive X: of a
// scratch prefix, and read back with the tools' own views (mshowfat, mdir, ntfsinfo) as the
// reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace volume_test {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

/// Runs a shell command with mtools' geometry check off; its exit status, and its standard
/// output when asked.
inline int Run(const std::string& command, std::string* output = nullptr) {
    const std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command + " 2>/dev/null";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The folder of this build's cached test images (beside the build's wineboot prefix).
inline fs::path CacheDir() {
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    fs::path dir = prefix != nullptr && *prefix != '\0'
                       ? fs::path(prefix).parent_path() / "test-images"
                       : fs::temp_directory_path() / "lmx-test-images";
    fs::create_directories(dir);
    return dir;
}

/// An image made once per build by `recipe` (given a path to fill); the name carries the
/// recipe's version. Built under a temporary name and renamed, so parallel tests never see a
/// half-made image. Empty when the recipe failed.
inline std::string CachedImage(const std::string& name,
                               const std::function<bool(const std::string&)>& recipe) {
    const fs::path image = CacheDir() / name;
    if (fs::exists(image))
        return image.string();
    const fs::path scratch = CacheDir() / (name + ".tmp" + std::to_string(getpid()));
    fs::remove(scratch);
    if (!recipe(scratch.string())) {
        fs::remove(scratch);
        return {};
    }
    fs::rename(scratch, image);
    return image.string();
}

/// Writes a file of `size` bytes of a repeatable pattern.
inline void WritePattern(const fs::path& path, size_t size, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out.put(static_cast<char>(state >> 24));
    }
}

/// A scratch folder for the sources of a recipe.
inline fs::path SourceDir(const std::string& image) {
    fs::path dir = image + ".src";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/// FAT32 keeps a hint where the next free cluster is (FSInfo, sector 1); mtools allocates
/// after it. Clearing the hint makes new files fill the holes left by deletions.
inline void ForgetNextFreeHint(const std::string& image, int kind) {
    if (kind != 32)
        return;
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(512 + 0x1EC);
    file.write("\xFF\xFF\xFF\xFF", 4);
}

/// Sets the FAT entry of a cluster in every copy of the table of an image of the given kind,
/// as a damaged disk may hold it.
inline void SetFatEntry(const std::string& image, int kind, uint32_t cluster, uint32_t value) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char boot[512] = {};
    file.read(reinterpret_cast<char*>(boot), sizeof boot);
    auto le16 = [&](int at) { return uint32_t{boot[at]} | (uint32_t{boot[at + 1]} << 8); };
    const uint64_t sectorsPerFat = le16(22) != 0 ? le16(22) : le16(36) | (le16(38) << 16);
    const uint64_t width = kind == 32 ? 4 : 2;
    const uint64_t at = kind == 12 ? cluster + cluster / 2 : uint64_t{cluster} * width;
    for (uint32_t copy = 0; copy < boot[16]; ++copy) {
        const auto offset =
            static_cast<std::streamoff>((le16(14) + copy * sectorsPerFat) * le16(11) + at);
        unsigned char bytes[4] = {};
        file.seekg(offset);
        file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(width));
        uint32_t entry =
            bytes[0] | (bytes[1] << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
        if (kind == 12)
            entry = (cluster & 1) != 0 ? (entry & 0x000F) | (value << 4)
                                       : (entry & 0xF000) | (value & 0x0FFF);
        else if (kind == 16)
            entry = value;
        else
            entry = (entry & 0xF0000000) | value; // the top four bits are reserved
        for (uint64_t k = 0; k < width; ++k)
            bytes[k] = static_cast<unsigned char>(entry >> (8 * k));
        file.seekp(offset);
        file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(width));
    }
}

/// A FAT image of the given kind (12, 16, 32) with fragmented files, long and non-ASCII names,
/// an empty file, a deep and a wide folder. `manyFragments` adds "MANY.BIN" with more than
/// 1,000 fragments.
inline bool MakeFatImage(const std::string& image, int kind, bool manyFragments) {
    const fs::path src = SourceDir(image);
    const std::string sectors = kind == 12 ? "2048" : (kind == 16 ? "16384" : "70000");
    const std::string cluster = kind == 32 ? "-s 1" : "-s 2";
    const std::string i = " -i " + Quote(image) + " ";
    auto write = [&](const std::string& name, size_t size, unsigned seed) {
        WritePattern(src / name, size, seed);
        return Quote((src / name).string());
    };
    bool ok = Run("mkfs.fat -C -F " + std::to_string(kind) + " " + cluster + " " + Quote(image) +
                  " " + std::to_string(std::stoi(sectors) / 2)) == 0;
    // Interleaved writes, then deletions, so that later files fill the holes in pieces.
    std::string fillers;
    for (int n = 0; n < 8; ++n)
        fillers += " " + write("fill" + std::to_string(n) + ".bin", 1500 + 700 * n, 10 + n);
    ok = ok && Run("mcopy" + i + fillers + " ::/") == 0;
    ok = ok && Run("mdel" + i + "::/fill1.bin ::/fill3.bin ::/fill5.bin") == 0;
    ForgetNextFreeHint(image, kind);
    ok = ok && Run("mcopy" + i + write("Fragmented File.dat", 9000, 1) + " ::/") == 0;
    ok = ok && Run("mcopy" + i + write("SMALL.TXT", 700, 2) + " ::/") == 0;
    ok = ok && Run("mcopy" + i + write("empty.txt", 0, 3) + " ::/") == 0;
    ok = ok && Run("mcopy" + i + write("Grüße.txt", 3000, 4) + " ::/") == 0;
    ok = ok && Run("mmd" + i + "::/Deep ::/Deep/er ::/Deep/er/est ::/Wide") == 0;
    ok = ok && Run("mcopy" + i + write("bottom.log", 2500, 5) + " ::/Deep/er/est/") == 0;
    std::string wide;
    for (int n = 0; n < 60; ++n)
        wide += " " + write("wide file " + std::to_string(n) + ".txt", 100 + 37 * n, 100 + n);
    ok = ok && Run("mcopy" + i + wide + " ::/Wide/") == 0;
    ok = ok && Run("mdel" + i + "::/fill6.bin") == 0;
    ForgetNextFreeHint(image, kind);
    ok = ok && Run("mcopy" + i + write("defrag.txt", 4000, 6) + " ::/Deep/") == 0;
    if (manyFragments) {
        // 2,100 one-cluster files, every other one deleted: 1,050 holes of one cluster.
        // Names relative to the source folder keep the command below the shell's limit.
        std::string ones;
        std::string odd;
        const size_t clusterBytes = kind == 32 ? 512 : 1024;
        for (int n = 0; n < 2100; ++n) {
            const std::string name = "o" + std::to_string(n);
            WritePattern(src / name, clusterBytes, 1000 + n);
            ones += " " + name;
            if (n % 2 == 1)
                odd += " ::/Ones/" + name;
        }
        ok = ok && Run("mmd" + i + "::/Ones") == 0;
        ok = ok && Run("cd " + Quote(src.string()) + " && mcopy" + i + ones + " ::/Ones/") == 0;
        ok = ok && Run("mdel" + i + odd) == 0;
        ForgetNextFreeHint(image, kind);
        ok = ok && Run("mcopy" + i + write("MANY.BIN", 1050 * clusterBytes, 7) + " ::/") == 0;
    }
    fs::remove_all(src);
    return ok;
}

/// An NTFS image with a few files and folders, filled with ntfscp.
inline bool MakeNtfsImage(const std::string& image) {
    const fs::path src = SourceDir(image);
    bool ok =
        Run("truncate -s 24M " + Quote(image)) == 0 && Run("mkntfs -F -f -q " + Quote(image)) == 0;
    const struct {
        const char* name;
        size_t size;
    } files[] = {{"alpha.bin", 40000},
                 {"Long Name File.dat", 70000},
                 {"tiny.txt", 200},
                 {"empty.txt", 0},
                 {"beta.bin", 300000}};
    unsigned seed = 1;
    for (const auto& file : files) {
        WritePattern(src / file.name, file.size, seed++);
        ok = ok && Run("ntfscp -q " + Quote(image) + " " + Quote((src / file.name).string()) + " " +
                       Quote(std::string("/") + file.name)) == 0;
    }
    // Writing a file again with more data than it had makes it grow past its neighbour: two
    // fragments. A named stream on a file leaves the file's own data as it is.
    WritePattern(src / "frag", 20000, 11);
    WritePattern(src / "other", 9000, 12);
    WritePattern(src / "frag2", 200000, 13);
    WritePattern(src / "stream", 50000, 14);
    const std::string image_ = Quote(image);
    ok =
        ok && Run("ntfscp -q " + image_ + " " + Quote((src / "frag").string()) + " /frag.bin") == 0;
    ok = ok &&
         Run("ntfscp -q " + image_ + " " + Quote((src / "other").string()) + " /other.bin") == 0;
    ok = ok &&
         Run("ntfscp -q " + image_ + " " + Quote((src / "frag2").string()) + " /frag.bin") == 0;
    ok = ok && Run("ntfscp -q -N extra " + image_ + " " + Quote((src / "stream").string()) +
                   " /alpha.bin") == 0;
    fs::remove_all(src);
    return ok;
}

using Runs = std::vector<std::pair<int64_t, uint64_t>>;

/// The (LCN, length) runs of mshowfat's "<first-last>" groups (cluster n is LCN n - 2).
inline Runs ParseShowFat(const std::string& text) {
    Runs runs;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const size_t close = text.find('>', at);
        const std::string range = text.substr(at + 1, close - at - 1);
        if (range.empty())
            continue;
        const size_t dash = range.find('-');
        const int64_t first = std::stoll(range.substr(0, dash));
        const int64_t last = dash == std::string::npos ? first : std::stoll(range.substr(dash + 1));
        runs.emplace_back(first - 2, static_cast<uint64_t>(last - first + 1));
    }
    return runs;
}

/// mshowfat's chains of many files in one call, by path ("/dir/file"); a file without
/// clusters has no runs.
inline std::map<std::string, Runs> ShowFatRuns(const std::string& image,
                                               const std::vector<std::string>& paths) {
    std::string command = "mshowfat -i " + Quote(image);
    for (const std::string& path : paths)
        command += " " + Quote("::" + path);
    std::string text;
    Run(command, &text);
    std::map<std::string, Runs> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("::", 0) != 0)
            continue;
        size_t end = line.find(" <");
        if (end == std::string::npos)
            end = line.find(" Root directory or empty file");
        if (end == std::string::npos)
            continue;
        result[line.substr(2, end - 2)] = ParseShowFat(line.substr(end));
    }
    return result;
}

/// mshowfat's chain of one file.
inline Runs ShowFatRuns(const std::string& image, const std::string& path) {
    return ShowFatRuns(image, std::vector<std::string>{path})[path];
}

/// ntfsinfo's run list of a file's unnamed data (not of its named streams) as (LCN, length) runs
/// (LCN -1 for holes).
inline std::vector<std::pair<int64_t, uint64_t>> NtfsInfoRuns(const std::string& image,
                                                              const std::string& path) {
    std::string text;
    Run("ntfsinfo -v -F " + Quote(path) + " " + Quote(image), &text);
    std::vector<std::pair<int64_t, uint64_t>> runs;
    std::istringstream lines(text);
    std::string line;
    bool inRuns = false;
    bool unnamedData = false; // inside the dump of the unnamed $DATA attribute
    while (std::getline(lines, line)) {
        if (line.rfind("Dumping attribute", 0) == 0) {
            unnamedData = line.find("$DATA") != std::string::npos;
            inRuns = false;
            continue;
        }
        if (line.find("Attribute name:") != std::string::npos)
            unnamedData = false;
        if (unnamedData && line.find("Runlist:") != std::string::npos) {
            inRuns = true;
            continue;
        }
        if (!inRuns)
            continue;
        std::istringstream fields(line);
        std::string vcn, lcn, length;
        if (!(fields >> vcn >> lcn >> length) || vcn.rfind("0x", 0) != 0) {
            inRuns = false;
            continue;
        }
        const int64_t first = lcn.rfind("0x", 0) == 0 ? std::stoll(lcn, nullptr, 16) : -1;
        runs.emplace_back(first, std::stoull(length, nullptr, 16));
    }
    return runs;
}

/// Attaches an image as drive `letter` of the prefix (its dosdevices "x::" entry).
inline void AttachImage(const std::string& prefixDir, char letter, const std::string& image) {
    const fs::path link = fs::path(prefixDir) / "dosdevices" / (std::string(1, letter) + "::");
    fs::create_directories(link.parent_path());
    fs::remove(link);
    fs::create_symlink(image, link);
}

} // namespace volume_test
