// The program update: the check, the update window and its download, the signature check.
#include "gui/online/update.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/online/update_answers.h"
#include "gui/online/web_request.h"
#include "gui/window/main_window.h"
#include "gui/window/program_start.h"
#include "platform/code_signature.h"
#include "platform/files.h"

#include <cstdio>
#include <exception>
#include <new>

namespace lmx {
namespace {

/// Logs a caught failure of a procedure as its own failure.
void LogCaught(std::string_view where, const std::exception_ptr& caught) noexcept {
    // Rethrowing is how the caught type is told apart: out-of-memory is logged separately from
    // every other failure.
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc&) {
        LogError(where, OwnFailure(kFailureOutOfMemory));
    } catch (...) {
        LogError(where, OwnFailure(kFailureUnexpected));
    }
}

std::string HexCode(platform::Win32Error code) {
    char text[16];
    // Eight upper-case hex digits, e.g. code 5 gives "0x00000005"; the 16-byte buffer holds those
    // 10 characters and the terminator.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

/// The web address of the script on one of the maker's sites ("https://host/" + path).
std::string ScriptOn(std::string_view site) {
    std::string address(site);
    // Trailing slashes are stripped however many there are, so the result is the same whether or
    // not the site was written with one; kUpdateScriptPath supplies the rest.
    while (address.ends_with('/'))
        address.pop_back();
    return address + std::string(kUpdateScriptPath);
}

/// The number of chunks of a download, rounded with halves to the even neighbour.
int32_t ChunkCount(int32_t length) noexcept {
    // With chunk size C, a length of 2.5·C gives whole 2 and rest C/2. That is an exact half with
    // whole even, so the count is 2; a length of 3.5·C gives 4.
    const int32_t whole = length / kDownloadChunkBytes;
    const int32_t rest = length % kDownloadChunkBytes;
    if (rest * 2 > kDownloadChunkBytes || (rest * 2 == kDownloadChunkBytes && whole % 2 == 1))
        return whole + 1;
    return whole;
}

/// Writes the bytes to the path, replacing an older file; a partly written file is deleted.
platform::Win32Error SaveFile(const std::string& path, const std::string& bytes) noexcept {
    // Deleting first means the write starts from no file. A missing file is fine; any other delete
    // failure stops before writing and is returned.
    const platform::Win32Error deleted = platform::DeleteOneFile(path);
    if (deleted != platform::kSuccess && deleted != platform::kErrorFileNotFound)
        return deleted;
    platform::File file;
    platform::Win32Error result = platform::CreateForWriting(path, file);
    if (result == platform::kSuccess)
        result = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Close runs even after a failed create or write.
    file.Close();
    if (result != platform::kSuccess)
        (void)platform::DeleteOneFile(path);
    return result;
}

/// UpdateDialog as TranslateForm sees it.
class TranslatableUpdateDialog final : public TranslatableWindow {
public:
    explicit TranslatableUpdateDialog(UpdateView& view) noexcept : view_(view) {}
    std::string Name() const override { return "frmUpdate"; }
    void SetCaption(const std::string& caption) override { view_.SetDialogCaption(caption); }
    // Positions matter: SetControlCaption maps each position back to a control through kControls,
    // so both lists must stay in the same order.
    std::vector<ControlDescription> Controls() const override {
        return {{"lblText", ControlKind::Label},
                {"progress", ControlKind::ProgressBar},
                {"btnYes", ControlKind::PushButton},
                {"btnNo", ControlKind::PushButton}};
    }
    // TranslateForm sends captions only for the label and the push buttons, so position 1, the
    // progress bar, gets no call from it.
    void SetControlCaption(size_t position, const std::string& caption) override {
        constexpr UpdateControl kControls[] = {UpdateControl::lblText, UpdateControl::progress,
                                               UpdateControl::btnYes, UpdateControl::btnNo};
        if (position < std::size(kControls))
            view_.SetControlText(kControls[position], caption);
    }

private:
    UpdateView& view_;
};

} // namespace

// The address pair is process-wide and stays empty until SetUpdateServers runs, so it must run
// before any check or length query.
UpdateServers& UpdateServersOf() noexcept {
    static UpdateServers servers;
    return servers;
}

void SetUpdateServers() noexcept {
    try {
        UpdateServers& servers = UpdateServersOf();
        // Values in setup.ini override; without them the maker's sites joined with the script path
        // are used.
        servers.primary = ReadSetup(kUpdateServerKey, ScriptOn(kMakerWebSite));
        servers.alternative =
            ReadSetup(kUpdateServerAlternativeKey, ScriptOn(kMakerAlternativeWebSite));
    } catch (...) {
        LogCaught("SetUpdateServers", std::current_exception());
    }
}

// The flag is set to 0 when the dialog loads and to 1 only once the updater program has started.
// CheckForUpdate reads it after the modal dialog returns.
int32_t& UpdaterStarted() noexcept {
    static int32_t started = 0;
    return started;
}

// The real network, signature and start functions are tied to UpdateSystem here. unloadMainWindow
// is left unset, so ClickUpdate's unload step runs only if a caller fills it.
UpdateSystem RealUpdateSystem() {
    UpdateSystem system;
    system.openUrl = [](const std::string& address, const std::string& alternative,
                        const std::function<void()>& progress, bool showErrors) {
        return OpenURL(address, alternative, progress, showErrors);
    };
    system.verifySignature = [](const std::string& path, std::vector<uint8_t>& signer) {
        return platform::VerifyAuthenticode(path, signer);
    };
    system.readOwnSigner = [](std::vector<uint8_t>& signer) {
        return platform::ReadOwnSigner(signer);
    };
    system.startProgram = [](const std::string& path) {
        return platform::StartProgramMinimized(path);
    };
    return system;
}

void ShowWarning(UpdateView& view, std::string_view textKey) noexcept {
    try {
        view.ShowWarningBox(GetText(textKey), Globals().ProgramName);
    } catch (...) {
        LogCaught("ShowWarning", std::current_exception());
    }
}

int32_t GetUpdaterLength(UpdateSystem& system) noexcept {
    try {
        const UpdateServers& servers = UpdateServersOf();
        // Both addresses carry the length query, and errors are never shown for it. A result of 0
        // or below is treated as a failure by CheckForUpdate.
        const std::string answer =
            system.openUrl(servers.primary + std::string(kQueryLength),
                           servers.alternative + std::string(kQueryLength), {}, false);
        return ParseUpdaterLength(answer);
    } catch (...) {
        LogCaught("GetUpdaterLength", std::current_exception());
        return 0;
    }
}

bool CheckForUpdate(bool showMessages, UpdateView& view, UpdateSystem& system) noexcept {
    try {
        const UpdateServers& servers = UpdateServersOf();
        // ParseUpdateAnswer sorts the reply into a kind. showMessages also decides whether openUrl
        // may show its own errors.
        const UpdateAnswer answer = ParseUpdateAnswer(
            system.openUrl(servers.primary + std::string(kQueryDirect),
                           servers.alternative + std::string(kQueryDirect), {}, showMessages));
        switch (answer.kind) {
        case UpdateAnswerKind::Download: {
            const int32_t length = GetUpdaterLength(system);
            // Without a known length the download could not be checked, so nothing is offered.
            if (length <= 0) {
                WriteRunLog("Can't get updater file length, update aborted");
                return false;
            }
            UpdateDialog dialog(view, system);
            dialog.strDownloadUrl = answer.address;
            dialog.lRequiredLength = length;
            // This blocks until the dialog closes; the dialog is local, so its state ends here.
            dialog.ShowModal();
            // True only if Run started the updater. A checked file that is only kept
            // (not-supported build) gives false.
            return UpdaterStarted() > 0;
        }
        case UpdateAnswerKind::Refused:
            // Only an https address of plain characters is fetched: anything else could hand
            // the download to whoever sits on the way.
            WriteRunLog("Update download address refused (only https addresses are "
                        "downloaded), update aborted");
            if (showMessages)
                ShowWarning(view, text_keys::kFrmUpdateErrorNofile);
            return false;
        case UpdateAnswerKind::NoUpdate:
            if (showMessages)
                view.ShowOkBox(GetText(text_keys::kUpdateNonewversion),
                               GetText(text_keys::kUpdateNonewversionTitle));
            return false;
        case UpdateAnswerKind::NoConnection:
            return false;
        }
        // Reached only by a kind value outside the four cases.
        return false;
    } catch (...) {
        LogCaught("CheckForUpdate", std::current_exception());
        return false;
    }
}

void ClickUpdate(UpdateView& view, UpdateSystem& system) noexcept {
    try {
        // The wait window stays up during the check, which may run the whole update dialog.
        view.ShowWaitDialog(Globals().ProgramName, GetText(text_keys::kUpdatewaitdialogLabel));
        if (CheckForUpdate(true, view, system)) {
            WriteRunLog("ClickUpdate:unloading main form");
            // The main window is unloaded only when the updater has started.
            if (system.unloadMainWindow)
                system.unloadMainWindow();
        }
        view.CloseWaitDialog();
        view.FocusMainWindow();
    } catch (...) {
        LogCaught("ClickUpdate", std::current_exception());
    }
}

// --- UpdateDialog ---------------------------------------------------------------------------

void UpdateDialog::ShowModal() noexcept {
    try {
        if (!view_.MakeDialog())
            return;
        // OnLoad runs before RunDialog so that the captions, the hidden bar and stage 0 are set
        // before the first Yes or No.
        OnLoad();
        view_.RunDialog(*this);
    } catch (...) {
        LogCaught("frmUpdate", std::current_exception());
    }
}

void UpdateDialog::OnLoad() noexcept {
    try {
        TranslatableUpdateDialog window(view_);
        TranslateForm(window, "frmUpdate");
        // The bar counts chunks. Its maximum is ChunkCount of the expected length, and each
        // progress callback of the download moves it one step.
        progressMax_ = ChunkCount(lRequiredLength);
        progressValue_ = 0;
        view_.SetProgress(progressMax_, progressValue_);
        view_.SetControlVisible(UpdateControl::progress, false);
        stage = 0;
        UpdaterStarted() = 0;
    } catch (...) {
        LogCaught("frmUpdate.Load", std::current_exception());
    }
}

void UpdateDialog::OnYes() noexcept {
    try {
        // After Close, any Yes the view still delivers is ignored, so nothing downloads or starts
        // twice.
        if (closed_)
            return;
        // Stage 0 downloads and asks again; stage 1 runs the checked file.
        if (stage == 0)
            Download();
        else
            Run();
    } catch (...) {
        // A throw in either stage closes the window, so a failed Yes does not leave it waiting.
        LogCaught(stage == 0 ? "frmUpdate.downloading" : "frmUpdate.run", std::current_exception());
        Close();
    }
}

void UpdateDialog::OnNo() noexcept {
    Close();
}

void UpdateDialog::IncrementProgress() noexcept {
    // The bar stops one short of its maximum, e.g. with maximum 4 it goes no further than 3, so
    // extra progress callbacks never overrun it.
    if (progressValue_ + 1 < progressMax_) {
        ++progressValue_;
        view_.SetProgress(progressMax_, progressValue_);
    }
}

// The view's CloseDialog runs at most once, however many paths reach Close.
void UpdateDialog::Close() noexcept {
    if (closed_)
        return;
    closed_ = true;
    view_.CloseDialog();
}

void UpdateDialog::Download() {
    // The buttons are hidden during the download, so no answer can arrive while it runs.
    view_.SetControlVisible(UpdateControl::progress, true);
    view_.SetControlText(UpdateControl::lblText, GetText(text_keys::kFrmUpdateLblTextDownloading));
    view_.SetControlVisible(UpdateControl::btnYes, false);
    view_.SetControlVisible(UpdateControl::btnNo, false);
    updaterPath = PathOf(files::kUpdaterExe);

    // No alternative address is given: the download goes only to the address the server's answer
    // named.
    const std::string data = system_.openUrl(
        strDownloadUrl, {}, [this] { IncrementProgress(); }, false);
    // The body must match the length from the separate length query exactly; a shorter or longer
    // body is discarded unsaved.
    if (data.size() != static_cast<size_t>(lRequiredLength)) {
        ShowWarning(view_, text_keys::kFrmUpdateErrorNofile);
        WriteRunLog("Problem downloading updater, required length " +
                    std::to_string(lRequiredLength) + ", downloaded length " +
                    std::to_string(data.size()));
        UpdaterStarted() = 0;
        Close();
        return;
    }
    const platform::Win32Error saved = SaveFile(updaterPath, data);
    if (saved != platform::kSuccess) {
        LogError("frmUpdate.downloading", Win32Failure(saved));
        ShowWarning(view_, text_keys::kFrmUpdateErrorNofile);
        Close();
        return;
    }
    WriteRunLog("frmUpdate.downloading, installer of length " + std::to_string(data.size()) +
                " bytes was saved to: " + updaterPath);
    // The signature is checked right after saving, and an untrusted file is deleted before anyone
    // is asked to run it.
    if (!SignatureTrusted()) {
        (void)platform::DeleteOneFile(updaterPath);
        ShowWarning(view_, text_keys::kFrmUpdateErrorSignature);
        Close();
        return;
    }
    view_.SetControlText(UpdateControl::lblText, GetText(text_keys::kFrmUpdateLblTextRunupdate));
    view_.SetControlVisible(UpdateControl::progress, false);
    view_.SetControlVisible(UpdateControl::btnYes, true);
    view_.SetControlVisible(UpdateControl::btnNo, true);
    // Now a Yes runs the updater, while a No closes the window and leaves the checked file in
    // place.
    stage = 1;
}

void UpdateDialog::Run() {
    // The file waited in the temporary folder while the user read the question: what starts
    // is checked again, right before the start.
    if (!SignatureTrusted()) {
        (void)platform::DeleteOneFile(updaterPath);
        ShowWarning(view_, text_keys::kFrmUpdateErrorSignature);
        Close();
        return;
    }
    const platform::Win32Error started = system_.startProgram(updaterPath);
    if (started == platform::kSuccess) {
        UpdaterStarted() = 1;
        WriteRunLog("frmUpdate.run, updater started: " + updaterPath);
    } else if (started == platform::kErrorNotSupported) {
        // This build runs no Windows program: the user installs the checked file on Windows.
        WriteRunLog("frmUpdate.run, updater checked and kept at: " + updaterPath);
        // "%1" in the text becomes the path of the kept file.
        view_.ShowOkBox(ReplaceAll(GetText(text_keys::kFrmUpdateUpdaterSaved), "%1", updaterPath),
                        Globals().ProgramName);
    } else {
        // Any other start failure is only logged; UpdaterStarted stays 0, so the check reports
        // that no updater started.
        LogError("frmUpdate.run", Win32Failure(started));
    }
    Close();
}

bool UpdateDialog::SignatureTrusted() {
    std::vector<uint8_t> signer;
    // The file's signer must be read and must equal, byte for byte, the signer read from the
    // running program. A failure at any step rejects the file, and the caller deletes it.
    const platform::Win32Error verified = system_.verifySignature(updaterPath, signer);
    if (verified != platform::kSuccess) {
        WriteRunLog("Updater signature check failed, error " + HexCode(verified) +
                    ", the updater was deleted: " + updaterPath);
        return false;
    }
    std::vector<uint8_t> ownSigner;
    const platform::Win32Error own = system_.readOwnSigner(ownSigner);
    if (own != platform::kSuccess) {
        WriteRunLog("Updater signature check failed, the program's own signer is unknown, "
                    "error " +
                    HexCode(own) + ", the updater was deleted: " + updaterPath);
        return false;
    }
    // Vector comparison requires the same length and the same bytes.
    if (signer != ownSigner) {
        WriteRunLog("Updater signature check failed, the updater is signed by another signer, "
                    "the updater was deleted: " +
                    updaterPath);
        return false;
    }
    WriteRunLog("Updater signature verified: " + updaterPath);
    return true;
}

} // namespace lmx
