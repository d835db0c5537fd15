// The move passes on real FAT images while another program writes the same image: mtools
// fills the volume, deletes the file or writes it anew between the pass's search for a free
// run and its move. The driver must decide on the image as it is then, not as it was read:
// the move fails (the file becomes unmovable) or moves what is there, fsck.fat finds the image
// clean and every file holds what its last writer wrote. Host build only: the images are
// drives of the emulated machine.
#ifndef _WIN32

#include "defrag/analysis.h"
#include "defrag/moves.h"
#include "defrag/volume_bitmap.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "platform/volume.h"
#include "tests/platform/host/volume_test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace zendrel {
namespace {

namespace fs = std::filesystem;
using volume_test::Quote;

std::size_t Digest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
}

/// Every file of the image (mtools paths "/name") with a digest of its content.
std::map<std::string, std::size_t> Contents(const std::string& image, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    volume_test::Run("mcopy -s -n -i " + Quote(image) + " '::/*' " + Quote(scratch.string()));
    std::map<std::string, std::size_t> contents;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (entry.is_regular_file())
            contents["/" + fs::relative(entry.path(), scratch).string()] = Digest(entry.path());
    }
    fs::remove_all(scratch);
    return contents;
}

/// The engine's target with another program acting on the image just before the first move
/// of "FRAG.BIN"; it remembers that move's answer and the item.
class InterruptedTarget final : public MoveTarget {
public:
    InterruptedTarget(VolumeContext& context, std::function<void()> writer)
        : inner_(context), writer_(std::move(writer)) {}
    platform::Win32Error Open(const Item& item) noexcept override {
        open_ = &item;
        return inner_.Open(item);
    }
    platform::Win32Error Move(std::uint64_t vcn, std::uint64_t lcn,
                              std::uint32_t count) noexcept override {
        const bool first = victim == nullptr && open_->name.View() == u"FRAG.BIN";
        if (first) {
            victim = open_;
            writer_();
        }
        const platform::Win32Error result = inner_.Move(vcn, lcn, count);
        if (first)
            victimMove = result;
        return result;
    }
    bool Refresh(Item& item) noexcept override { return inner_.Refresh(item); }
    void Close() noexcept override { inner_.Close(); }
    bool LastWriteTime(const Item&, std::uint64_t& written) noexcept override {
        written = 0; // the image was written a moment ago: place its files all the same
        return true;
    }
    std::uint64_t Now() noexcept override { return inner_.Now(); }
    std::uint64_t Milliseconds() noexcept override { return inner_.Milliseconds(); }

    const Item* victim = nullptr;
    platform::Win32Error victimMove = platform::kSuccess;

private:
    VolumeMoveTarget inner_;
    std::function<void()> writer_;
    const Item* open_ = nullptr;
};

/// What the other program does; it answers the contents it leaves.
struct Writer {
    const char* what;
    bool moveFails;
    std::function<void(const std::string& image, const fs::path& src,
                       std::map<std::string, std::size_t>& expected)>
        act;
};

const Writer kWriters[] = {
    {"fills the volume", true,
     [](const std::string& image, const fs::path& src,
        std::map<std::string, std::size_t>& expected) {
         platform::DiskSpace space;
         ASSERT_EQ(platform::GetDiskSpace("X:\\", space), platform::kSuccess);
         volume_test::WritePattern(src / "FILL.BIN", space.freeToCaller, 77);
         ASSERT_EQ(volume_test::Run("mcopy -i " + Quote(image) + " " +
                                    Quote((src / "FILL.BIN").string()) + " ::/"),
                   0);
         expected["/FILL.BIN"] = Digest(src / "FILL.BIN");
     }},
    {"deletes the file", true,
     [](const std::string& image, const fs::path&, std::map<std::string, std::size_t>& expected) {
         ASSERT_EQ(volume_test::Run("mdel -i " + Quote(image) + " ::/FRAG.BIN"), 0);
         expected.erase("/FRAG.BIN");
     }},
    {"writes the file anew, larger", false,
     [](const std::string& image, const fs::path& src,
        std::map<std::string, std::size_t>& expected) {
         volume_test::WritePattern(src / "FRAG.BIN", 9 * 1024, 78);
         ASSERT_EQ(volume_test::Run("mcopy -o -i " + Quote(image) + " " +
                                    Quote((src / "FRAG.BIN").string()) + " ::/"),
                   0);
         expected["/FRAG.BIN"] = Digest(src / "FRAG.BIN");
     }},
};

/// A small image of the kind with one fragmented file "FRAG.BIN" between whole ones.
bool MakeImage(const std::string& image, int kind) {
    const fs::path src = volume_test::SourceDir(image);
    const std::string i = " -i " + Quote(image) + " ";
    const std::string sectors = kind == 32 ? "70000" : (kind == 16 ? "9000" : "2048");
    bool ok = volume_test::Run("mkfs.fat -C -F " + std::to_string(kind) + " -s 1 " + Quote(image) +
                               " " + std::to_string(std::stoi(sectors) / 2)) == 0;
    std::string first;
    for (const auto& [name, size] : {std::pair<const char*, int>{"KEEP1.DAT", 1400},
                                     {"HOLE.DAT", 1000},
                                     {"KEEP2.DAT", 1500}}) {
        volume_test::WritePattern(src / name, static_cast<size_t>(size), size);
        first += " " + Quote((src / name).string());
    }
    ok = ok && volume_test::Run("mcopy" + i + first + " ::/") == 0 &&
         volume_test::Run("mdel" + i + "::/HOLE.DAT") == 0;
    volume_test::ForgetNextFreeHint(image, kind);
    volume_test::WritePattern(src / "FRAG.BIN", 2500, 5);
    ok = ok && volume_test::Run("mcopy" + i + Quote((src / "FRAG.BIN").string()) + " ::/") == 0;
    fs::remove_all(src);
    return ok;
}

TEST(MovesOtherWriterImageTest, AnImageWrittenByAnotherProgramDuringTheMovesLosesNothing) {
    for (const int kind : {12, 16, 32}) {
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE("FAT" + std::to_string(kind) + ", another program " + writer.what);
            platform::ScratchMachine machine;
            const std::string cached = volume_test::CachedImage(
                "other-writer-fat" + std::to_string(kind) + "-v1.img",
                [&](const std::string& path) { return MakeImage(path, kind); });
            ASSERT_FALSE(cached.empty()) << "mkfs.fat or mtools failed";
            const std::string image = machine.PrefixDir() + "/image.img";
            fs::copy_file(cached, image);
            volume_test::AttachImage(machine.PrefixDir(), 'x', image);
            const fs::path scratch = fs::path(machine.PrefixDir()) / "scratch";
            std::map<std::string, std::size_t> expected = Contents(image, scratch);
            ASSERT_EQ(expected.count("/FRAG.BIN"), 1u);
            ASSERT_GT(volume_test::ShowFatRuns(image, "/FRAG.BIN").size(), 1u)
                << "the image has no fragmented file";

            std::string previous;
            ASSERT_EQ(platform::GetCurrentFolder(previous), platform::kSuccess);
            ASSERT_EQ(platform::SetCurrentFolder(machine.Folder()), platform::kSuccess);
            {
                auto context = std::make_unique<VolumeContext>();
                context->action = EngineAction::Defragment;
                ASSERT_TRUE(OpenVolume(*context, u"X:"));
                AnalyzeVolume(*context);
                const fs::path src = fs::path(machine.PrefixDir()) / "src";
                fs::create_directories(src);
                InterruptedTarget target(*context, [&] { writer.act(image, src, expected); });
                MoveRun run{*context, target};
                RunMovePasses(run);
                ASSERT_NE(target.victim, nullptr) << "FRAG.BIN was never moved";
                if (writer.moveFails) {
                    EXPECT_NE(target.victimMove, platform::kSuccess);
                    EXPECT_EQ(target.victim->unmovable, 1);
                }
                CloseVolume(*context);
            }
            (void)platform::SetCurrentFolder(previous);

            std::string fsck;
            EXPECT_EQ(volume_test::Run("fsck.fat -n " + Quote(image) + " 2>&1", &fsck), 0) << fsck;
            EXPECT_EQ(Contents(image, scratch), expected);
        }
    }
}

} // namespace
} // namespace zendrel

#endif
