// lmx4: the first stage of the start. The program folder becomes the current folder, the logs
// are rotated and restarted, and the folders and the Windows version are resolved. The main
// window joins in a later stage.
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/texts.h"

int main() {
    using namespace lmx;
    InitProgramFolder();
    for (const ProgramFile& log :
         {files::kAppLog, files::kApp2Log, files::kApp3Log, files::kRunLog})
        RotateLogs(PathOf(log));
    StartRunLog();
    ReadLanguageCodes();
    InitFolders();
    Globals().OsVersionCode = GetOsVersionCode();
    WriteRunLog("OsVersionCode: " + std::to_string(Globals().OsVersionCode));
    return 0;
}
