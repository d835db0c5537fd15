// Every file of the program with the folder it lives in. Code names a file through this
// table, never by spelling its name again, so a renamed file is renamed in one place.
#pragma once

#include <string_view>

namespace lmx {

/// The folders files live in (see folders.h for how each is found).
enum class FileFolder {
    Program,    ///< the folder of the running executable (also the current folder)
    Tools,      ///< ToolsFolder: files shared with the companion tool
    Persistent, ///< PersistentFolder: data that survives a reinstall
    Temporary,  ///< the system's temporary folder
};

/// One file of the program: its name (relative to its folder) and its folder.
struct ProgramFile {
    std::string_view name;
    FileFolder folder;
};

namespace files {

// Settings (the settings store).
inline constexpr ProgramFile kSetupIni{"setup.ini", FileFolder::Program};
inline constexpr ProgramFile kConfigIni{"config.ini", FileFolder::Program};
inline constexpr ProgramFile kDataIni{"data.ini", FileFolder::Persistent};

// Logs.
inline constexpr ProgramFile kRunLog{"run.log", FileFolder::Program};
inline constexpr ProgramFile kAppLog{"app.log", FileFolder::Program};
inline constexpr ProgramFile kApp2Log{"app2.log", FileFolder::Program};
inline constexpr ProgramFile kApp3Log{"app3.log", FileFolder::Program};
inline constexpr ProgramFile kTimeCommandLog{"time_command.log", FileFolder::Program};
inline constexpr ProgramFile kRepairLog{"repair-log.csv", FileFolder::Persistent};

// Scan, repair and undo.
inline constexpr ProgramFile kResultsPage{"results.htm", FileFolder::Program};
inline constexpr ProgramFile kIgnoreList{"ignorelist.ini", FileFolder::Program};
inline constexpr ProgramFile kSelfLearning{"selflearning.ini", FileFolder::Program};
inline constexpr ProgramFile kBackupFolder{"backup\\", FileFolder::Program};
inline constexpr ProgramFile kRollbackIni{"rollback.ini", FileFolder::Persistent};

// Service profiles.
inline constexpr ProgramFile kCleanupIni{"cleanup.ini", FileFolder::Program};
inline constexpr ProgramFile kServicesIni{"services.ini", FileFolder::Persistent};
inline constexpr ProgramFile kServicesSleepingIni{"services-sleeping.ini", FileFolder::Persistent};

// The defragmenter's control files, in the program folder (its current folder).
inline constexpr ProgramFile kDefragList{"defrag.txt", FileFolder::Program};
inline constexpr ProgramFile kDefragResults{"defragrs.txt", FileFolder::Program};
inline constexpr ProgramFile kDefragLog{"defrag.log", FileFolder::Program};

// Executables beside the program.
inline constexpr ProgramFile kDefragmenterExe{"zendrel.exe", FileFolder::Program};
inline constexpr ProgramFile kCompanionExe{"bandprobe.exe", FileFolder::Program};
inline constexpr ProgramFile kCompanionExe32{"bandprobe32.exe", FileFolder::Program};
inline constexpr ProgramFile kUpdaterExe{"lmx4-updater.exe", FileFolder::Temporary};

// Files shared with the companion tool in the tools folder.
inline constexpr ProgramFile kMainPage{"index.htm", FileFolder::Tools};
inline constexpr ProgramFile kCommandFile{"command", FileFolder::Tools};
inline constexpr ProgramFile kVariablesIni{"variables.ini", FileFolder::Tools};
inline constexpr ProgramFile kCompanionLog{"bandprobe.log", FileFolder::Tools};
inline constexpr ProgramFile kDeviceJson{"device.json", FileFolder::Tools};

// Languages, pictures and sound, in the program folder's "languages" folder. The language
// files and title pictures are named by the language code: prefix + code + suffix.
inline constexpr std::string_view kLanguagesFolder = "languages\\";
inline constexpr std::string_view kLanguageFilePrefix = "lmx4.";
inline constexpr std::string_view kLanguageFileSuffix = ".txt";
inline constexpr std::string_view kTitlePicturePrefix = "title.";
inline constexpr std::string_view kTitlePictureSuffix = ".bmp";
inline constexpr ProgramFile kTrayIcon1{"languages\\anim1.ico", FileFolder::Program};
inline constexpr ProgramFile kTrayIcon2{"languages\\anim2.ico", FileFolder::Program};
inline constexpr ProgramFile kCompleteSound{"languages\\complete.wav", FileFolder::Program};
/// The pictures "char1.jpg" to "char6.jpg": prefix + number + suffix.
inline constexpr std::string_view kCharacterPicturePrefix = "languages\\char";
inline constexpr std::string_view kCharacterPictureSuffix = ".jpg";
inline constexpr int kCharacterPictureCount = 6;

} // namespace files
} // namespace lmx
