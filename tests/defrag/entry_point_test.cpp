// zendrel's entry point and actions, run in a scratch folder: exit codes, the log, the
// control files and the registry values it shares with the GUI program.
#include "defrag/actions.h"
#include "defrag/entry_point.h"
#include "defrag/item_tree.h"
#include "defrag/log.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zendrel {
namespace {

class ZendrelRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::GetCurrentFolder(previousFolder_), platform::kSuccess);
        ASSERT_EQ(platform::SetCurrentFolder(machine_.Folder()), platform::kSuccess);
        // On Windows the machine is the real one: start without an earlier run's values.
        platform::RegKey key;
        if (platform::RegOpenKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                 platform::kKeyAllAccess, key) == platform::kSuccess) {
            (void)platform::RegDeleteValue(key, "Progress");
            (void)platform::RegDeleteValue(key, "Stop");
        }
    }
    void TearDown() override { (void)platform::SetCurrentFolder(previousFolder_); }

    // Builds the path with forward slashes that the standard streams open, while machine_.Folder()
    // gives the backslash path that zendrel and the platform calls use for the same folder.
    std::string Native(const std::string& name) const {
        return machine_.NativeFolder() + "/" + name;
    }
    // Opens in binary mode so CR LF pairs are written byte for byte; the temporary stream closes
    // at the end of the statement, so the file is complete before Run reads it.
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    // A missing file and an empty one both read as the empty string, because nothing is copied
    // from a stream that failed to open.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Splits the log on CR LF; start moves just past each terminator. For example, "a\r\nb\r\n"
    // gives "a" (start 3) and then "b" (start 6, the size). Text after the last CR LF leaves start
    // short of the size and fails the check. A missing log gives no lines.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string log = ReadFile("defrag.log");
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(log.substr(start, end - start));
        EXPECT_EQ(start, log.size()) << "every line ends with CR LF";
        return lines;
    }

    // Creates the key if needed and stores the bytes as REG_SZ without a terminating zero, so ""
    // stores zero bytes. ASSERT here only returns from this helper, and the calling test goes on.
    static void SetStop(const std::string& data) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                         platform::kKeyAllAccess, key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValueRaw(key, "Stop", platform::kRegSz,
                                           reinterpret_cast<const uint8_t*>(data.data()),
                                           static_cast<uint32_t>(data.size())),
                  platform::kSuccess);
    }
    /// The stored bytes of a value under HKCU\Software\Zendrel, or "<missing>".
    static std::string StoredValue(const std::string& name) {
        // A missing key and a missing value both give "<missing>", so a value that exists but is
        // empty ("") can be told apart from one that was deleted.
        platform::RegKey key;
        if (platform::RegOpenKey(platform::kHkeyCurrentUser, "Software\\Zendrel",
                                 platform::kKeyRead, key) != platform::kSuccess)
            return "<missing>";
        uint8_t data[512];
        uint32_t size = sizeof data;
        if (platform::RegQueryValueRaw(key, name, nullptr, data, &size) != platform::kSuccess)
            return "<missing>";
        return std::string(reinterpret_cast<char*>(data), size);
    }

    // Resets state_ so each Run starts from a fresh protocol state. The action lambdas capture
    // engine by reference, which is valid because RunZendrel returns before engine goes out of
    // scope.
    int Run(const std::vector<std::string>& arguments, const Engine& engine = {}) {
        state_ = ProtocolState{};
        const Actions actions{[&](ProtocolState& s) { return RunAnalyzeAction(s, engine); },
                              [&](ProtocolState& s) { return RunDefragmentAction(s, engine); }};
        return RunZendrel(arguments, state_, actions);
    }

    platform::ScratchMachine machine_;
    std::string previousFolder_;
    ProtocolState state_;
};

// Each case sets Stop to "yes" before the run. The last check shows that even an early exit stores
// an empty Stop value rather than deleting it.
TEST_F(ZendrelRun, EarlyExitsEndTheLogWithTheirLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* defragTxt; // nullptr: no file
        const char* lastLine;
    } cases[] = {
        {{}, "C:\\a\r\n", "Exit: wrong argument count"},
        {{"/a", "/m", "/x"}, "C:\\a\r\n", "Exit: wrong argument count"},
        {{"/x"}, "C:\\a\r\n", "Exit: Bad argument #1"},
        {{"a"}, "C:\\a\r\n", "Exit: Bad argument #1"},
        {{"/a"}, nullptr, "Exit: Could not find defrag.txt"},
        {{"/D", "/M"}, "\r\n\n\r\n", "Exit: Empty file defrag.txt"},
    };
    // Checking lines.front() in each round relies on every run starting the log afresh, as
    // SecondRunLeavesOnlyItsOwnLines also shows.
    for (const Case& c : cases) {
        (void)platform::DeleteOneFile(machine_.Folder() + "\\defrag.txt");
        if (c.defragTxt)
            WriteFile("defrag.txt", c.defragTxt);
        SetStop("yes");
        EXPECT_EQ(Run(c.arguments), 0) << c.lastLine;
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Start defrag, log version 3");
        EXPECT_EQ(lines.back(), c.lastLine);
        EXPECT_EQ(StoredValue("Stop"), "") << "the stop request is cleared first";
    }
}

// A folder with the control file's name is reported the same way as no file at all.
TEST_F(ZendrelRun, FolderInPlaceOfTheControlFileIsNotFound) {
    ASSERT_EQ(platform::CreateFolder(machine_.Folder() + "\\defrag.txt"), platform::kSuccess);
    EXPECT_EQ(Run({"/a"}), 0);
    EXPECT_EQ(LogLines().back(), "Exit: Could not find defrag.txt");
}

// The listed SYSTEM path appears twice and SOFTWARE appears in lower case. The results keep one
// line per listed path, matched without regard to case, and use the tree's spelling.
TEST_F(ZendrelRun, AnalyzeWritesResultsAndTheWholeLog) {
    WriteFile("defrag.txt", "C:\\WINDOWS\\system32\\config\\SYSTEM\r\n"
                            "c:\\windows\\SYSTEM32\\config\\software\r\n"
                            "C:\\WINDOWS\\system32\\config\\SYSTEM\r\n");
    std::vector<std::u16string> targets;
    const Engine engine = [&](std::u16string_view target, EngineMode mode,
                              const FinishedHook* hook) {
        EXPECT_EQ(mode, EngineMode::kAnalyze);
        targets.emplace_back(target);
        ASSERT_NE(hook, nullptr);
        // A small volume: the two hives (one in three fragments) and an unlisted file.
        ItemTree tree;
        // Each pair is (LCN, next VCN). For SOFTWARE, VCNs 0-3 are at LCN 500, 4-7 at 900 and 8 at
        // 20: three fragments, nine clusters, and first in the tree by its first cluster would be
        // 500.
        auto add = [&](const char16_t* path, std::vector<std::pair<int64_t, uint64_t>> runs) {
            auto item = NewItem();
            item->path = WideText::Make(path);
            ExtentAppender extents(item->extents);
            for (auto [lcn, nextVcn] : runs)
                extents.Append(lcn, nextVcn);
            tree.Insert(std::move(item));
        };
        add(u"C:\\WINDOWS\\system32\\config\\SOFTWARE", {{500, 4}, {900, 8}, {20, 9}});
        add(u"C:\\WINDOWS\\system32\\config\\SYSTEM", {{100, 10}});
        add(u"C:\\WINDOWS\\notepad.exe", {{50, 1}});
        (*hook)(tree);
    };
    // Exit code 1 marks a finished action, while the early exits in the earlier tests return 0.
    // The engine is called once, with the drive "C:", not with each file.
    EXPECT_EQ(Run({"/A"}, engine), 1);
    EXPECT_EQ(targets, std::vector<std::u16string>{u"C:"});
    // Tree order (first cluster), one line per matching listed path.
    EXPECT_EQ(ReadFile("defragrs.txt"), "1,C:\\WINDOWS\\system32\\config\\SYSTEM\r\n"
                                        "1,C:\\WINDOWS\\system32\\config\\SYSTEM\r\n"
                                        "3,C:\\WINDOWS\\system32\\config\\SOFTWARE\r\n");
    // The logged folder lines come from machine_.Folder(), so the log uses the backslash form of
    // the scratch folder.
    const std::vector<std::string> expected = {
        "Start defrag, log version 3",
        "Reset stop value...",
        "Analyze arguments...",
        "...1...",
        "...2...",
        "...3...",
        "...arguments analyzed",
        "Opening input file...",
        machine_.Folder() + "\\defrag.txt",
        " Obtaining info from input file",
        "...input file closed",
        "Starting action analyze...",
        "Start writing results file...",
        " after GCD, result (long) is:",
        machine_.Folder(),
        " GCD with filename is:",
        machine_.Folder() + "\\defragrs.txt",
        " attempt to open output file",
        " output file opened",
        " output string written",
        " output file closed",
        "...end writing results file",
        "...action finished",
        "FINISHED",
    };
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(StoredValue("Progress"), "<missing>") << "/a never writes Progress";
}

// With listed files on two drives, no engine runs, yet the old results file is emptied and the run
// still counts as finished.
TEST_F(ZendrelRun, AnalyzeOfFilesOnTwoDrivesAnalysesNothing) {
    WriteFile("defrag.txt", "C:\\a\r\nD:\\b\r\n");
    WriteFile("defragrs.txt", "old results");
    bool engineCalled = false;
    const Engine engine = [&](std::u16string_view, EngineMode, const FinishedHook*) {
        engineCalled = true;
    };
    EXPECT_EQ(Run({"/a"}, engine), 1);
    EXPECT_FALSE(engineCalled);
    EXPECT_EQ(ReadFile("defragrs.txt"), "");
}

// SetUp deleted Progress, so progressSeen[0] is "<missing>" and goes unchecked. Each engine call
// sees the 1-based number of its listed file, the target is the file's full path, and "-1" is left
// after the last one.
TEST_F(ZendrelRun, DefragmentReportsProgressPerListedFile) {
    WriteFile("defrag.txt", "C:\\a\r\nC:\\b\r\nC:\\c\r\n");
    std::vector<std::string> progressSeen{StoredValue("Progress")};
    std::vector<std::u16string> targets;
    const Engine engine = [&](std::u16string_view target, EngineMode mode,
                              const FinishedHook* hook) {
        EXPECT_EQ(mode, EngineMode::kDefragment);
        EXPECT_EQ(hook, nullptr);
        targets.emplace_back(target);
        progressSeen.push_back(StoredValue("Progress"));
    };
    EXPECT_EQ(Run({"/d", "/x"}, engine), 1);
    EXPECT_FALSE(state_.consoleMessages) << "only /m switches console messages on";
    progressSeen.push_back(StoredValue("Progress"));
    // Stored as UTF-16 digits without a terminating zero.
    const std::string one("1\0", 2), two("2\0", 2), three("3\0", 2),
        end("-\0"
            "1\0",
            4);
    EXPECT_EQ(progressSeen[1], one);
    EXPECT_EQ(progressSeen[2], two);
    EXPECT_EQ(progressSeen[3], three);
    EXPECT_EQ(progressSeen[4], end);
    EXPECT_EQ(targets, (std::vector<std::u16string>{u"C:\\a", u"C:\\b", u"C:\\c"}));
    EXPECT_EQ(LogLines().back(), "FINISHED");
}

// Zero bytes is no request, 1 to 200 bytes is a request, and 201 bytes is too long to count.
// TestStopValue both returns the answer and sets StopFlag.
TEST_F(ZendrelRun, StopValueOfOneTo200BytesIsARequest) {
    struct Case {
        std::string data;
        bool request;
    } cases[] = {{"", false},
                 {"y", true},
                 {"yes", true},
                 {std::string(200, 'x'), true},
                 {std::string(201, 'x'), false}};
    for (const Case& c : cases) {
        SetStop(c.data);
        ProtocolState state;
        EXPECT_EQ(TestStopValue(state), c.request) << c.data.size() << " bytes";
        EXPECT_EQ(state.StopFlag, c.request);
    }
}

// The log has seven lines before the first method, then five per method: the header, the file
// path, Opened, Closed, OK. This gives at least 7 + 4 * 5 = 27 lines.
TEST_F(ZendrelRun, WriteTestCreatesFourFiles) {
    EXPECT_EQ(Run({"/T"}), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile("dfgtest" + std::to_string(i) + ".txt"), "TEST MESSAGE");
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 7u + 4 * 5);
    const std::vector<std::string> method0(lines.begin() + 7, lines.begin() + 12);
    EXPECT_EQ(method0, (std::vector<std::string>{"Method 0:", machine_.Folder() + "\\dfgtest0.txt",
                                                 "Opened", "Closed", "OK"}));
    EXPECT_EQ(lines.back(), "OK");
}

// With a folder in place of each test file, each method logs only three lines: its header, a line
// naming the file, and OK. This gives exactly 7 + 4 * 3 = 19, and the run still exits with 0.
TEST_F(ZendrelRun, WriteTestWhereNothingCanBeCreated) {
    // Folders in place of the test files: every creation fails.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            platform::CreateFolder(machine_.Folder() + "\\dfgtest" + std::to_string(i) + ".txt"),
            platform::kSuccess);
    EXPECT_EQ(Run({"/t", "/m"}), 0);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 7u + 4 * 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[7 + 3 * i], "Method " + std::to_string(i) + ":");
        EXPECT_NE(lines[8 + 3 * i].find("dfgtest" + std::to_string(i) + ".txt"), std::string::npos);
        EXPECT_EQ(lines[9 + 3 * i], "OK");
    }
}

TEST_F(ZendrelRun, UnreadableCurrentDirectoryWritesNothingElsewhere) {
    // A current directory longer than the 1,024 characters zendrel reads it with: the run must
    // not fall back to files in the root of the drive. Windows keeps the current directory
    // within MAX_PATH (Wine lets a test make a deeper one current and then fails inside its own
    // path handling), so only the host build can get there.
    if (machine_.PrefixDir().empty())
        GTEST_SKIP() << "the current directory cannot be this deep on Windows";
    // Adds 200-character folders, each step lengthening the path by 201 characters, until it is
    // longer than 1,100 characters or a creation fails.
    std::vector<std::string> chain{machine_.Folder()};
    while (chain.back().size() <= 1100 &&
           platform::CreateFolder(chain.back() + "\\" + std::string(200, 'd')) ==
               platform::kSuccess)
        chain.push_back(chain.back() + "\\" + std::string(200, 'd'));
    const bool deepAndCurrent = chain.back().size() > 1100 &&
                                platform::SetCurrentFolder(chain.back()) == platform::kSuccess;
    if (deepAndCurrent) {
        uint32_t attributes = 0;
        // The root log may exist from elsewhere, so the check is that its existence does not
        // change, not that it is absent.
        const bool rootLogExisted =
            platform::GetAttributes("\\defrag.log", attributes) == platform::kSuccess;
        EXPECT_EQ(Run({"/t"}), 0);
        EXPECT_EQ(Run({"/a"}), 0) << "no defrag.txt can be found";
        EXPECT_EQ(platform::GetAttributes("\\defrag.log", attributes) == platform::kSuccess,
                  rootLogExisted);
        EXPECT_NE(platform::GetAttributes("\\dfgtest0.txt", attributes), platform::kSuccess);
    }
    // Long paths are beyond what some systems can remove by walking them: undo the chain here.
    (void)platform::SetCurrentFolder(machine_.Folder());
    // Removes the folders from the deepest up to index 1; index 0 is the scratch folder itself.
    // The skip comes only after this, so the chain is removed even when the test is skipped.
    for (size_t i = chain.size() - 1; i > 0; --i)
        (void)platform::RemoveFolder(chain[i]);
    if (!deepAndCurrent)
        GTEST_SKIP() << "this system keeps folders this deep out of reach";
}

// The log starts afresh on each run, so the six lines all belong to the /q run and none to the /t
// run before it.
TEST_F(ZendrelRun, SecondRunLeavesOnlyItsOwnLines) {
    EXPECT_EQ(Run({"/t"}), 0);
    EXPECT_EQ(Run({"/q"}), 0);
    EXPECT_EQ(LogLines().size(), 6u);
}

#ifdef LMX_ZENDREL_EXE
// Runs the built program with a Windows-style path on drive Z:, waiting up to 60,000 ms for each
// run. Actions exit with 1 and early exits with 0, matching RunZendrel's return values above.
TEST_F(ZendrelRun, ProgramAnswersItsExitCodes) {
    // The built program, started as the GUI program starts it: hidden, in its folder.
    std::string program = std::string("Z:") + LMX_ZENDREL_EXE;
    for (char& c : program) {
        if (c == '/')
            c = '\\';
    }
    WriteFile("defrag.txt", "C:\\a\r\n");
    struct Case {
        const char* arguments;
        uint32_t exitCode;
        const char* lastLine;
    } cases[] = {{" /a", 1, "FINISHED"},
                 {" /d /m", 1, "FINISHED"},
                 {"", 0, "Exit: wrong argument count"},
                 {" /z", 0, "Exit: Bad argument #1"}};
    for (const Case& c : cases) {
        platform::WaitOutcome outcome;
        ASSERT_EQ(platform::StartHiddenAndWait(program + c.arguments, 60000, outcome),
                  platform::kSuccess)
            << program;
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(LogLines().back(), c.lastLine) << c.arguments;
    }
    EXPECT_EQ(ReadFile("defragrs.txt"), "");
}
#endif

} // namespace
} // namespace zendrel
