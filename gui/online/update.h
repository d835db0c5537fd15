// The program update: asks the maker's update endpoint whether a newer version exists and how
// long its updater is, offers it in UpdateDialog, downloads it with a progress bar, and starts
// it after a second question, so that the updater replaces lmx4 while lmx4 closes.
//
// Downloaded code never runs unchecked:
// - only an "https:" download address without blanks or control characters is fetched;
// - a download of another length than announced, or one that cannot be saved, ends the update
//   at the warning "frmUpdate_error_nofile": nothing is kept, nothing runs;
// - the saved updater must carry a valid Authenticode signature whose signer is the signer of
//   lmx4 itself (platform/code_signature.h); otherwise it is deleted, the user is warned
//   ("frmUpdate_error_signature") and it is never started. The signature is checked again
//   right before the start.
// The host build downloads and checks the updater like the Windows build but starts no
// Windows program: on "Yes" it tells the user where the checked file lies.
//
// Every procedure catches its own failures, logs them with LogError and answers its neutral
// value; none throws.
#pragma once

#include "gui/online/update_view.h"
#include "platform/errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

struct WindowSeams;

/// The path of the update script on both of the maker's web domains.
inline constexpr std::string_view kUpdateScriptPath = "/lu/remote/update_lmq4.php";
/// The maker's second web domain, used when the first is blocked.
inline constexpr std::string_view kMakerAlternativeWebSite = "https://www.lumavex.net/";
/// The setup.ini keys of the two endpoints (full addresses of the update script).
inline constexpr std::string_view kUpdateServerKey = "update_server";
inline constexpr std::string_view kUpdateServerAlternativeKey = "update_server_alternative";

/// The queries of the two questions.
inline constexpr std::string_view kQueryDirect = "?from=program&direct=1";
inline constexpr std::string_view kQueryLength = "?from=program&filelen=1";

/// The download is read in chunks of this many bytes; the bar moves one step per chunk.
inline constexpr int32_t kDownloadChunkBytes = 2048;

/// The two endpoints of the process, set at start by SetUpdateServers.
struct UpdateServers {
    std::string primary;
    std::string alternative;
};
UpdateServers& UpdateServersOf() noexcept;

/// The endpoints from setup.ini, defaulting to the maker's script on its two domains.
void SetUpdateServers() noexcept;

/// UpdaterStarted: 1 once the updater has been started, else 0.
int32_t& UpdaterStarted() noexcept;

/// What the update does besides its windows; each defaults to the real one.
struct UpdateSystem {
    /// OpenURL (web_request.h): address, alternative address, progress call per chunk,
    /// show errors; the content, "0" when no connection could be made, "" after a failure.
    std::function<std::string(const std::string& address, const std::string& alternative,
                              const std::function<void()>& progress, bool showErrors)>
        openUrl;
    /// platform::VerifyAuthenticode.
    std::function<platform::Win32Error(const std::string& path, std::vector<uint8_t>& signer)>
        verifySignature;
    /// platform::ReadOwnSigner.
    std::function<platform::Win32Error(std::vector<uint8_t>& signer)> readOwnSigner;
    /// platform::StartProgramMinimized.
    std::function<platform::Win32Error(const std::string& path)> startProgram;
    /// Ends the program for the update: sets ClosingProgram, tells the companion tool to
    /// close and unloads the main window. Empty: nothing to unload.
    std::function<void()> unloadMainWindow;
};

/// The real calls (unloadMainWindow stays empty; UseUpdateInWindow fills it).
UpdateSystem RealUpdateSystem();

/// ShowWarning: a box with the warning icon, GetText(textKey) and ProgramName as caption.
void ShowWarning(UpdateView& view, std::string_view textKey) noexcept;

/// GetUpdaterLength: the updater's length in bytes from the endpoint, 0 when unknown.
int32_t GetUpdaterLength(UpdateSystem& system) noexcept;

/// CheckForUpdate: true when the updater has been started and the program must close.
bool CheckForUpdate(bool showMessages, UpdateView& view, UpdateSystem& system) noexcept;

/// ClickUpdate: the user's check from the page, with the wait window; unloads the main window
/// when the updater was started.
void ClickUpdate(UpdateView& view, UpdateSystem& system) noexcept;

/// The update window: offer and download (stage 0), then the run question (stage 1).
class UpdateDialog {
public:
    UpdateDialog(UpdateView& view, UpdateSystem& system) noexcept : view_(view), system_(system) {}

    std::string strDownloadUrl;
    int32_t lRequiredLength = 0;
    std::string updaterPath;
    int32_t stage = 0;

    /// Load: localizes the window under "frmUpdate", sets the bar's maximum (the number of
    /// chunks, rounded, halves to even) with the bar hidden, stage 0, UpdaterStarted 0.
    void OnLoad() noexcept;
    /// btnYes: download and check in stage 0, start in stage 1.
    void OnYes() noexcept;
    /// btnNo (and the close box): closes; a downloaded updater stays where it lies.
    void OnNo() noexcept;
    /// One chunk read: the bar moves on, stopping one step short of its maximum.
    void IncrementProgress() noexcept;

    int32_t ProgressMax() const noexcept { return progressMax_; }
    int32_t ProgressValue() const noexcept { return progressValue_; }

    /// Makes the window, loads it and shows it modally until it closes.
    void ShowModal() noexcept;

private:
    void Download();
    void Run();
    /// The saved updater's signature and signer; false (with the run-log line) when either
    /// fails.
    bool SignatureTrusted();
    void Close() noexcept;

    UpdateView& view_;
    UpdateSystem& system_;
    int32_t progressMax_ = 0;
    int32_t progressValue_ = 0;
    bool closed_ = false;
};

/// Fills the window's ClickUpdate and SetUpdateServers seams and the schedule's update check
/// with the real update on the program's view (MakeUpdateView). Only the program's entries
/// call it.
void UseUpdateInWindow(WindowSeams& seams);

} // namespace lmx
