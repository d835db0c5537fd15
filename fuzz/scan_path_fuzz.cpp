// Fuzz target of path extraction and the broken-path test: the input is a registry text. On a
// scratch machine with a Windows folder, side-by-side store and both Program Files folders,
// it checks that extraction answers either nothing or an absolute path on a fixed drive without
// quotes or blanks around it, and that a text is only ever found broken, and reported, when
// the path extracted from it really does not exist.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/windows_sxs.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace lmx;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void MakeFile(const std::string& path) {
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess)
        (void)file.Write("MZ", 2);
}

/// The machine, made once for the whole run.
struct Machine {
    platform::ScratchMachine scratch;
    std::string windows = scratch.Folder() + "\\Windows";
    std::string programFiles = scratch.Folder() + "\\Program Files (x86)";
    std::string programFiles64 = scratch.Folder() + "\\Program Files";

    Machine() {
        for (const std::string& folder :
             {windows, windows + "\\System32", windows + "\\winsxs", windows + "\\winsxs\\x86_a",
              programFiles, programFiles + "\\App", programFiles64, programFiles64 + "\\Tool"})
            (void)platform::CreateFolder(folder);
        MakeFile(windows + "\\System32\\present.dll");
        MakeFile(windows + "\\winsxs\\x86_a\\sxs.dll");
        MakeFile(programFiles + "\\App\\app.exe");
        MakeFile(programFiles64 + "\\Tool\\tool.exe");
        ProgramFolders& folders = Folders();
        folders.program = scratch.Folder();
        folders.windows = windows;
        folders.programFiles = programFiles;
        folders.programFiles64 = programFiles64;
        Globals().OsVersionCode = 8;
        WindowsSxS().Init(windows);
    }
};

/// Whether anything answers at the path: attributes, or an open for reading.
bool AnythingAt(const std::string& path) {
    uint32_t attributes = 0;
    if (platform::GetAttributes(path, attributes) == platform::kSuccess)
        return true;
    platform::File file;
    const platform::Win32Error error = platform::OpenForReading(path, file);
    return error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound &&
           error != platform::kErrorInvalidName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine machine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string path = GetPathFromRegistryValue(text);
    if (!path.empty()) {
        Check(path.size() > 2 && path[1] == ':' && path[2] == '\\');
        Check(path.front() != ' ' && path.back() != ' ' && path.back() != '\t');
        Check(path.find('"') == std::string::npos && path.find('\0') == std::string::npos);
        Check(MyGetDriveType(path) == platform::kDriveFixed);
    }

    ProblemCollection().Clear();
    const bool broken = TestBrokenRegistryPath(text, "HKCU\\Software\\Fuzz",
                                               platform::kHkeyCurrentUser, RegistryView::k64Bit,
                                               "Software\\Fuzz", "value", 6, size % 2 == 0, true);
    if (broken) {
        // A finding only where nothing exists: not the path, not its 64-bit Program Files form.
        Check(!path.empty());
        Check(!AnythingAt(path));
        Check(!FileExistsEx(path));
        Check(ProblemCollection().Count() <= 1);
        if (const ProblemRef problem = ProblemCollection().Problem(1))
            Check(problem->pCureMissingfile == path);
    } else {
        Check(ProblemCollection().Count() == 0);
    }
    return 0;
}
