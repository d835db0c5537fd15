// Volumes for the reader tests: an image file read through the C library (the same code in
// both builds, so the Windows build reads the very image bytes under Wine), and an image held
// in memory.
#pragma once

#include "defrag/item_tree.h"
#include "defrag/volume_context.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zendrel::testing {

class FileVolume final : public RawVolume {
public:
    explicit FileVolume(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~FileVolume() override {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    FileVolume(const FileVolume&) = delete;
    FileVolume& operator=(const FileVolume&) = delete;
    bool IsOpen() const { return file_ != nullptr; }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override {
        if (file_ == nullptr || offset > 0x7FFFFFFFFFFFFFFFull ||
            fseeko64(file_, static_cast<off64_t>(offset), SEEK_SET) != 0) {
            return 0;
        }
        return std::fread(buffer.data(), 1, buffer.size(), file_);
    }

private:
    std::FILE* file_;
};

class MemoryVolume final : public RawVolume {
public:
    explicit MemoryVolume(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override {
        if (offset >= bytes.size()) {
            return 0;
        }
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes.size() - offset);
        std::memcpy(buffer.data(), bytes.data() + offset, n);
        return n;
    }
    std::vector<std::uint8_t> bytes;
};

/// A view of an image with some bytes changed and perhaps cut short: corrupted copies of a
/// large image without copying it.
class PatchedVolume final : public RawVolume {
public:
    PatchedVolume(const std::vector<std::uint8_t>& image, std::size_t length)
        : image_(image), length_(std::min(length, image.size())) {}
    void Patch(std::size_t offset, std::uint8_t value) { patches_[offset] = value; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override {
        if (offset >= length_) {
            return 0;
        }
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), length_ - offset);
        std::memcpy(buffer.data(), image_.data() + offset, n);
        for (auto it = patches_.lower_bound(offset); it != patches_.end() && it->first < offset + n;
             ++it) {
            buffer[it->first - offset] = it->second;
        }
        return n;
    }

private:
    const std::vector<std::uint8_t>& image_;
    std::size_t length_;
    std::map<std::uint64_t, std::uint8_t> patches_;
};

/// UTF-8 of a UTF-16 text (for messages and expected-text files).
inline std::string Utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        std::uint32_t c = text[k];
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
            text[k + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The real extents of an item as "lcn+length" words, adjacent runs kept apart.
inline std::string ExtentText(const Item& item) {
    std::string text;
    std::uint64_t vcn = 0;
    for (const Extent* e = item.extents.get(); e != nullptr; e = e->next.get()) {
        if (e->lcn != kVirtualLcn) {
            text += (text.empty() ? "" : " ") + std::to_string(e->lcn) + "+" +
                    std::to_string(e->nextVcn - vcn);
        }
        vcn = e->nextVcn;
    }
    return text;
}

/// Every item of a tree as its path from the volume root ("\dir\file") and a line of
/// "fragments|extents" ; items with one path are joined in tree order.
inline std::map<std::string, std::string> ItemsByPath(const ItemTree& tree) {
    std::map<std::string, std::string> items;
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        const std::string path = Utf8(BuildLongPath(*item, u"").View());
        std::string& line = items[path];
        line += (line.empty() ? "" : " / ") + std::to_string(FragmentCount(*item)) + "|" +
                ExtentText(*item);
    }
    return items;
}

} // namespace zendrel::testing
