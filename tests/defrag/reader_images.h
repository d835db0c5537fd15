// The reader tests against real images: the images and the reference tools' view of them are
// made by tests/fixtures/images/make-images in the build folder (a test fixture of CTest).
#pragma once

#include "tests/defrag/image_volume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zendrel::testing {

/// The folder of the test images, as the running build names it.
inline std::string ImagePath(const std::string& name) {
    return std::string(LMX_TEST_IMAGES) + "/" + name;
}

/// The bytes of an image file; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadImageFile(const std::string& name) {
    std::ifstream in(ImagePath(name), std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::vector<std::uint8_t>();
}

/// Fragments of a run text ("lcn+length ..."): runs that touch on the disk are one fragment.
inline std::uint64_t FragmentsOfRuns(const std::string& runs) {
    std::istringstream in(runs);
    std::string word;
    std::uint64_t fragments = 0, expected = 0;
    while (in >> word) {
        const std::size_t plus = word.find('+');
        const std::uint64_t lcn = std::stoull(word.substr(0, plus));
        const std::uint64_t length = std::stoull(word.substr(plus + 1));
        if (fragments == 0 || lcn != expected) {
            ++fragments;
        }
        expected = lcn + length;
    }
    return fragments;
}

/// A path with the letters a to z in upper case: Windows finds a file by its path in any case,
/// and an 8.3 name whose only form is upper case (mtools stores "s11.bin" so) stands for it.
inline std::string FoldPath(std::string path) {
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return path;
}

/// Reads `<name>.expected` and checks every line against the analysed tree: the item at that
/// path (in any case) has exactly those runs and the fragment count they make. Answers the
/// number of lines.
inline std::size_t ExpectItemsMatchReference(const ItemTree& tree, const std::string& name) {
    std::ifstream in(ImagePath(name + ".expected"), std::ios::binary);
    EXPECT_TRUE(in.good()) << ImagePath(name + ".expected");
    std::map<std::string, std::string> items;
    for (auto& [path, text] : ItemsByPath(tree)) {
        std::string& line = items[FoldPath(path)];
        line += (line.empty() ? "" : " / ") + text;
    }
    std::size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
        const std::size_t tab = line.find('\t');
        const std::string path = line.substr(0, tab);
        const std::string runs = tab == std::string::npos ? "" : line.substr(tab + 1);
        const auto found = items.find(FoldPath(path));
        if (found == items.end()) {
            ADD_FAILURE() << name << ": no item for " << path;
            continue;
        }
        EXPECT_EQ(found->second, std::to_string(FragmentsOfRuns(runs)) + "|" + runs)
            << name << ": " << path;
    }
    return lines;
}

} // namespace zendrel::testing
