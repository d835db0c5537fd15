// The host console's terminal input and its stand-in for the top-level window list.
#include "platform/host/console_io.h"
#include "platform/host/window_list.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::host {
namespace {

/// Standard input replaced by a pipe for the test's lifetime.
class PipedInput : public ::testing::Test {
protected:
    // Stdin is pointed at the pipe's read end, and the original stdin is kept in savedInput_ for
    // TearDown. ends[0] is closed because stdin now holds the read end.
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        savedInput_ = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
        close(ends[0]);
        writer_ = ends[1];
    }
    // The write end is closed unless EndInput already closed it, and then the original stdin is
    // restored.
    void TearDown() override {
        if (writer_ >= 0)
            close(writer_);
        dup2(savedInput_, STDIN_FILENO);
        close(savedInput_);
    }
    void Write(const std::string& bytes) {
        ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closing the only write end gives the reader end of file. writer_ is set to -1 so TearDown
    // does not close it twice.
    void EndInput() {
        close(writer_);
        writer_ = -1;
    }

    int savedInput_ = -1;
    int writer_ = -1;
};

TEST_F(PipedInput, SplitsLinesAndWaitsNoLongerThanAsked) {
    StandardInputLines lines;
    std::string line;
    // cut starts true so the check below shows that a whole line clears it. On the empty pipe, a
    // 30 ms wait ends in kTimeout.
    bool cut = true;
    EXPECT_EQ(lines.Next(line, 30, cut), LineWait::kTimeout);

    // These 16 bytes are a CRLF line, then a line holding a NUL and a control byte that must come
    // through whole. "par" has no line end yet.
    Write(std::string("open\r\nact\0ion:\x01\n", 16));
    Write("par");
    // A wait of 0 still returns lines that are already buffered, and the CR before the LF is
    // dropped.
    EXPECT_EQ(lines.Next(line, 0, cut), LineWait::kLine);
    EXPECT_EQ(line, "open");
    EXPECT_FALSE(cut);
    EXPECT_EQ(lines.Next(line, 0, cut), LineWait::kLine);
    EXPECT_EQ(line, std::string("act\0ion:\x01", 9));
    // Half a line waits for its end ...
    EXPECT_EQ(lines.Next(line, 0, cut), LineWait::kTimeout);
    // After 50 ms the thread completes the half line and closes input, while Next below waits
    // without limit (-1).
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Write("t\nlast");
        EndInput();
    });
    EXPECT_EQ(lines.Next(line, -1, cut), LineWait::kLine);
    EXPECT_EQ(line, "part");
    later.join();
    // ... and the last line needs none.
    EXPECT_EQ(lines.Next(line, -1, cut), LineWait::kLine);
    EXPECT_EQ(line, "last");
    // After the final line, end of input gives kEnd.
    EXPECT_EQ(lines.Next(line, -1, cut), LineWait::kEnd);
    EXPECT_TRUE(lines.Ended());
}

TEST_F(PipedInput, KeepsTheHeadOfALineTooLong) {
    StandardInputLines lines;
    // The write runs on a thread because Next drains the pipe; a write this large could block on a
    // full pipe with no reader.
    std::thread writer([this] {
        Write(std::string(StandardInputLines::kMaxLineBytes * 3, 'x') + "\nclose\n");
        EndInput();
    });
    std::string line;
    bool cut = false;
    EXPECT_EQ(lines.Next(line, -1, cut), LineWait::kLine);
    EXPECT_TRUE(cut);
    // Only the first kMaxLineBytes are kept and cut is set. The rest up to the newline is dropped,
    // so the next line is "close".
    EXPECT_EQ(line.size(), StandardInputLines::kMaxLineBytes);
    EXPECT_EQ(lines.Next(line, -1, cut), LineWait::kLine);
    EXPECT_FALSE(cut);
    EXPECT_EQ(line, "close");
    writer.join();
}

TEST(WindowList, FindsTitlesOfRunningProgramsOnly) {
    const ScratchMachine machine;
    // Lookup ignores case, and publishing again replaces this process's earlier caption.
    EXPECT_FALSE(FindWindowTitle("Lumavex v.325 - #12345678"));
    PublishWindowTitle("Lumavex v.325 - #12345678");
    EXPECT_TRUE(FindWindowTitle("Lumavex v.325 - #12345678"));
    EXPECT_TRUE(FindWindowTitle("LUMAVEX V.325 - #12345678"));
    EXPECT_FALSE(FindWindowTitle("Lumavex v.325 - #87654321"));
    PublishWindowTitle("xx"); // a new caption replaces the old one
    EXPECT_FALSE(FindWindowTitle("Lumavex v.325 - #12345678"));

    // Records of processes that have ended, or whose id was reused, are stale.
    const std::filesystem::path folder =
        std::filesystem::path(machine.PrefixDir()) / ".lumavex-windows";
    // Each record is a file named by a process id, holding a first line and then the caption.
    // 999999999 names no running process, and the record for process 1 stands for a reused id, so
    // both are passed over. The first record is also removed.
    std::ofstream(folder / "999999999") << "12345\nstale";
    std::ofstream(folder / "1") << "x\nreused";
    EXPECT_FALSE(FindWindowTitle("stale"));
    EXPECT_FALSE(FindWindowTitle("reused"));
    EXPECT_FALSE(std::filesystem::exists(folder / "999999999"));

    // Withdrawing removes this process's caption.
    WithdrawWindowTitle();
    EXPECT_FALSE(FindWindowTitle("xx"));
}

} // namespace
} // namespace platform::host
