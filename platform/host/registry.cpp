// Only the emulation of Windows on a Wine prefix lives in platform/host: here the registry
// functions of platform/registry.h on the registry files of the prefix named by WINEPREFIX.
//
// system.reg is HKEY_LOCAL_MACHINE, user.reg HKEY_CURRENT_USER (and HKEY_USERS\<its SID>),
// userdef.reg HKEY_USERS\.Default. HKEY_CURRENT_CONFIG is HKLM\System\CurrentControlSet\
// Hardware Profiles\Current, as Wine shows it. HKEY_CLASSES_ROOT merges HKCU\Software\Classes
// over HKLM\Software\Classes, as Windows documents it (Wine itself shows the machine's classes
// only): values and subkeys of both are seen (the user's win on equal names); values are
// written and keys deleted where the key exists for the user, else for the machine; new keys
// are made for the machine unless more of their path exists for the user. Wine's #link keys
// are followed.
//
// The 32-bit view is redirected as Wine redirects it: after every key opened on the way, the
// walk steps into that key's "Wow6432Node" subkey when it has one (so HKLM\Software\X is
// Software\Wow6432Node\X, and the links Wine keeps there lead shared keys back to the 64-bit
// tree); a "Wow6432Node" given right after such a step names the key already reached. The
// predefined roots themselves are entered the same way (HKCR\CLSID is
// Software\Classes\Wow6432Node\CLSID), but an empty path answers the root unredirected, and an
// empty path below an opened key steps into its "Wow6432Node" once.
//
// Writes are refused with kErrorSharingViolation while Wine's server for the prefix runs (it
// would write its own copy of the registry over ours when it ends), and with
// ERROR_REGISTRY_IO_FAILED in a folder that is not a Wine prefix: the host build never makes
// registry files (nor its lock file) where wineboot made none. Every change is written
// to disk before the call returns, under a lock file so that our processes never lose each
// other's changes; changes of other processes are seen within kRegistryPollInterval.
#include "platform/registry.h"

#include "platform/host/host_paths.h"
#include "platform/host/registry_hive.h"
#include "platform/host/registry_tree.h"
#include "platform/host/wine_prefix.h"
#include "platform/registry_backend.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using host::RegistryHive;
using host::RegNode;
using host::RegValueEntry;

constexpr size_t kMaxKeyNameUnits = 256;     // longer names answer kErrorInvalidParameter
constexpr size_t kMaxValueNameUnits = 16383; // as Windows and Wine
constexpr int kMaxLinkHops = 16;
constexpr Win32Error kErrorRegistryIoFailed = 1016; // ERROR_REGISTRY_IO_FAILED
constexpr uintptr_t kFirstObjectHandle = 0x10000;
constexpr std::u16string_view kDefaultUserSid = u"S-1-5-21-0-0-0-1000";

using detail::PredefinedHandle;
using detail::ViewOf;

/// A key in one hive.
struct Spot {
    RegistryHive* hive = nullptr;
    RegNode* node = nullptr;
};

/// The registry of one prefix.
struct Prefix {
    explicit Prefix(std::string folder)
        : dir(std::move(folder)), machine(dir + "/system.reg", u"REGISTRY\\Machine"),
          user(dir + "/user.reg", u"REGISTRY\\User\\" + std::u16string(kDefaultUserSid)),
          userDefault(dir + "/userdef.reg", u"REGISTRY\\User\\.Default") {}

    void RefreshAll(bool force) {
        const auto now = std::chrono::steady_clock::now();
        machine.Refresh(force, now);
        user.Refresh(force, now);
        userDefault.Refresh(force, now);
    }

    /// The SID under which HKEY_USERS shows the current user: the one user.reg names.
    std::u16string UserSid();

    /// Whether the hives are as they were when versions were taken (every change and every
    /// re-read bumps a hive's version).
    bool Unchanged(const std::array<uint64_t, 3>& versions) const { return versions == Versions(); }
    std::array<uint64_t, 3> Versions() const {
        return {machine.Version(), user.Version(), userDefault.Version()};
    }

    std::string dir;
    RegistryHive machine;
    RegistryHive user;
    RegistryHive userDefault;

    /// The two sides of HKEY_CLASSES_ROOT as last found (almost every key a scan opens lies
    /// below it), valid while no hive changed.
    struct ClassesRoot {
        bool valid = false;
        std::array<uint64_t, 3> versions{};
        Spot machine;
        Spot user;
    } classesRoot;
};

/// A key in one hive: the node and where it is, so that it can be found again after the tree
/// was re-read.
struct Place {
    RegistryHive* hive = nullptr;
    RegNode* node = nullptr;
    std::u16string path; // the names from the hive's root, joined by '\' (no name holds one)
    uint64_t generation = 0;
};

/// Names of a merged key (HKEY_CLASSES_ROOT), rebuilt when either side changed.
struct MergedNames {
    const RegNode* mainNode = nullptr;
    const RegNode* overlayNode = nullptr;
    uint64_t mainVersion = 0;
    uint64_t overlayVersion = 0;
    bool valid = false;
    std::vector<std::u16string> keys;
    std::vector<std::pair<std::u16string, uint32_t>> values;
};

/// What an open handle stands for.
struct KeyObject {
    std::shared_ptr<Prefix> prefix;
    uint32_t view = kKeyWow64_32Key;
    bool merged = false;
    Place main;    // the key; for a merged key the machine's side
    Place overlay; // for a merged key the user's side
    MergedNames names;
};

/// A key as an operation sees it, after its handle was checked.
struct Target {
    Prefix* prefix = nullptr;
    KeyObject* object = nullptr; // null for a predefined root
    RootKeyHandle root = 0;      // set for a predefined root
    bool merged = false;
    bool usersRoot = false; // HKEY_USERS itself
    RegistryHive* mainHive = nullptr;
    RegNode* main = nullptr;
    RegistryHive* overlayHive = nullptr;
    RegNode* overlay = nullptr;
    MergedNames* names = nullptr;
};

struct State {
    std::recursive_mutex mutex; // RegKey::Reset closes keys while it is held
    std::shared_ptr<Prefix> current;
    std::vector<std::unique_ptr<KeyObject>> handles;
    std::vector<size_t> freeSlots;
    MergedNames classesRootNames;
};

State& GlobalState() {
    static State* state = new State; // never destroyed: keys may be closed during exit
    return *state;
}

std::u16string SidFromHeader(const std::vector<std::string>& header) {
    // ";; All keys relative to REGISTRY\\User\\S-1-5-21-0-0-0-1000"
    constexpr std::string_view kRelative = ";; All keys relative to ";
    for (const std::string& line : header) {
        if (!std::string_view(line).starts_with(kRelative))
            continue;
        const size_t slash = line.rfind('\\');
        if (slash == std::string::npos || slash + 1 >= line.size())
            break;
        return Utf8ToUtf16(std::string_view(line).substr(slash + 1));
    }
    return std::u16string(kDefaultUserSid);
}

std::u16string Prefix::UserSid() {
    user.Root();
    return SidFromHeader(user.Header());
}

std::shared_ptr<Prefix> CurrentPrefix(State& state) {
    const std::string dir = host::WinePrefixDir();
    if (!state.current || state.current->dir != dir) {
        state.current = std::make_shared<Prefix>(dir);
        state.classesRootNames = MergedNames{};
    }
    return state.current;
}

// ---------------------------------------------------------------------------------------------
// Paths

/// Appends the components of a backslash-separated path. Empty components (doubled or
/// trailing separators) are dropped, as Windows drops them.
void AppendComponents(std::u16string_view path, std::vector<std::u16string_view>& names) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
}

/// The names of a key path, seen in the path's own text (converted once).
using Names = std::span<const std::u16string_view>;

/// A key path split into its names. Neither copied nor moved: the names point into text.
struct KeyPath {
    KeyPath() = default;
    KeyPath(const KeyPath&) = delete;
    KeyPath& operator=(const KeyPath&) = delete;

    std::u16string text;
    std::vector<std::u16string_view> names;
};

/// Splits a key path into its components; a leading backslash answers kErrorBadPathname.
Win32Error SplitPath(std::string_view path, KeyPath& keyPath) {
    if (!path.empty() && path.front() == '\\')
        return kErrorBadPathname;
    keyPath.text = Utf8ToUtf16(path);
    keyPath.names.clear();
    AppendComponents(keyPath.text, keyPath.names);
    return kSuccess;
}

/// The names of a key's path from its hive's root, joined by '\\', built in one piece.
std::u16string PathOf(const RegNode* node) {
    size_t length = 0;
    for (const RegNode* at = node; at && at->Parent(); at = at->Parent())
        length += at->Name().size() + 1;
    std::u16string path(length > 0 ? length - 1 : 0, u'\\');
    size_t end = path.size();
    for (const RegNode* at = node; at && at->Parent(); at = at->Parent()) {
        const std::u16string_view name = at->Name();
        end -= name.size();
        std::copy(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
        if (end > 0)
            --end; // the separator before it
    }
    return path;
}

/// The key at a path of PathOf below node (names compared folded), or null.
RegNode* FindPath(RegNode* node, std::u16string_view path) {
    size_t start = 0;
    while (node && start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        node = node->FindChild(path.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

size_t DepthOf(const RegNode* node) {
    size_t depth = 0;
    for (; node && node->Parent(); node = node->Parent())
        ++depth;
    return depth;
}

/// Records what a walk changed, so that the caller writes those hives.
struct Changes {
    bool created = false;
    std::vector<RegistryHive*> hives;
    void Touch(RegistryHive* hive) {
        if (std::find(hives.begin(), hives.end(), hive) == hives.end())
            hives.push_back(hive);
    }
};

Win32Error WalkPlain(Prefix& prefix, Spot start, Names names, Changes* changes, int& hops,
                     Spot& out);

/// The child of a key, created when changes is given.
Win32Error ChildOf(Spot parent, std::u16string_view name, Changes* changes, Spot& out) {
    if (name.size() > kMaxKeyNameUnits)
        return kErrorInvalidParameter;
    // FindChild compares folded: the name needs no folding first.
    if (RegNode* child = parent.node->FindChild(name)) {
        out = {parent.hive, child};
        return kSuccess;
    }
    if (!changes)
        return kErrorFileNotFound;
    if (DepthOf(parent.node) >= static_cast<size_t>(host::kMaxKeyDepth))
        return kErrorInvalidParameter;
    RegNode* child = parent.node->GetOrAddChild(name);
    const uint64_t now = host::CurrentFileTime();
    child->SetModified(now);
    parent.node->SetModified(now);
    parent.hive->MarkChanged(false);
    changes->Touch(parent.hive);
    changes->created = true;
    out = {parent.hive, child};
    return kSuccess;
}

/// Where a link key leads ("\Registry\Machine\..." or "\Registry\User\<SID>\...").
Win32Error FollowLink(Prefix& prefix, Spot link, Changes* changes, int& hops, Spot& out) {
    if (++hops > kMaxLinkHops)
        return kErrorFileNotFound;
    const std::optional<RegValueEntry> value = link.node->FindValue(host::kSymbolicLinkValueFolded);
    if (!value)
        return kErrorFileNotFound;
    const std::u16string target = detail::UnitsOf(value->data.data(), value->data.size());
    std::vector<std::u16string_view> names;
    AppendComponents(target, names);
    if (names.size() < 2 || host::FoldName(names[0]) != u"registry")
        return kErrorFileNotFound;
    const std::u16string area = host::FoldName(names[1]);
    Spot base;
    size_t first = 2;
    if (area == u"machine") {
        base = {&prefix.machine, prefix.machine.Root()};
    } else if (area == u"user" && names.size() >= 3) {
        const std::u16string who = host::FoldName(names[2]);
        if (who == u".default")
            base = {&prefix.userDefault, prefix.userDefault.Root()};
        else if (who == host::FoldName(prefix.UserSid()))
            base = {&prefix.user, prefix.user.Root()};
        else
            return kErrorFileNotFound;
        first = 3;
    } else {
        return kErrorFileNotFound;
    }
    return WalkPlain(prefix, base, Names(names).subspan(first), changes, hops, out);
}

/// Opens (or, with changes, creates) a child and follows it when it is a link.
Win32Error Step(Prefix& prefix, Spot parent, std::u16string_view name, Changes* changes, int& hops,
                Spot& out) {
    Spot child;
    if (Win32Error error = ChildOf(parent, name, changes, child))
        return error;
    if (child.node->isLink)
        return FollowLink(prefix, child, changes, hops, out);
    out = child;
    return kSuccess;
}

/// A walk without redirection (the 64-bit view, and link targets).
Win32Error WalkPlain(Prefix& prefix, Spot start, Names names, Changes* changes, int& hops,
                     Spot& out) {
    Spot current = start;
    for (const std::u16string_view name : names) {
        if (Win32Error error = Step(prefix, current, name, changes, hops, current))
            return error;
    }
    out = current;
    return kSuccess;
}

/// Steps into the "Wow6432Node" subkey when the key has one.
bool Descend(Prefix& prefix, Spot& spot, int& hops) {
    RegNode* wow = spot.node->FindChild(host::kWow6432NodeFolded);
    if (!wow)
        return false;
    Spot next{spot.hive, wow};
    if (wow->isLink && FollowLink(prefix, next, nullptr, hops, next) != kSuccess)
        return false;
    spot = next;
    return true;
}

/// Walks names below start in a view. fromRoot: start is a predefined root (or a hive root
/// reached through HKEY_USERS), which the 32-bit view enters like a key opened on the way.
Win32Error Walk(Prefix& prefix, Spot start, bool fromRoot, Names names, uint32_t view,
                Changes* changes, Spot& out) {
    int hops = 0;
    if (view != kKeyWow64_32Key)
        return WalkPlain(prefix, start, names, changes, hops, out);
    Spot current = start;
    if (names.empty()) {
        if (!fromRoot)
            Descend(prefix, current, hops);
        out = current;
        return kSuccess;
    }
    if (fromRoot)
        Descend(prefix, current, hops);
    bool descended = false;
    for (const std::u16string_view name : names) {
        if (descended && name.size() == host::kWow6432NodeFolded.size() &&
            host::FoldName(name) == host::kWow6432NodeFolded) {
            descended = false; // names the Wow6432Node just entered
            continue;
        }
        if (Win32Error error = Step(prefix, current, name, changes, hops, current))
            return error;
        descended = Descend(prefix, current, hops);
    }
    out = current;
    return kSuccess;
}

/// How many leading names of a path exist below start (the whole path excluded).
size_t ReachableDepth(Prefix& prefix, Spot start, bool fromRoot, Names names, uint32_t view) {
    for (size_t depth = names.size(); depth-- > 1;) {
        Spot out;
        if (Walk(prefix, start, fromRoot, names.first(depth), view, nullptr, out) == kSuccess)
            return depth;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Handles

Spot PlainAt(Prefix& prefix, RegistryHive& hive, std::initializer_list<std::u16string_view> path) {
    Spot spot{&hive, hive.Root()};
    int hops = 0;
    for (std::u16string_view name : path) {
        if (!spot.node)
            break;
        if (Step(prefix, spot, name, nullptr, hops, spot) != kSuccess)
            return {&hive, nullptr};
    }
    return spot;
}

bool RefreshPlace(Place& place) {
    if (!place.hive)
        return false;
    if (place.generation != place.hive->Generation()) {
        place.node = FindPath(place.hive->Root(), place.path);
        place.generation = place.hive->Generation();
    }
    return place.node != nullptr;
}

Place MakePlace(Spot spot) {
    Place place;
    if (!spot.hive || !spot.node)
        return place;
    place.hive = spot.hive;
    place.node = spot.node;
    place.path = PathOf(spot.node);
    place.generation = spot.hive->Generation();
    return place;
}

/// Checks a handle and finds the nodes it stands for.
Win32Error ResolveKey(State& state, const RegKey& key, Target& target) {
    const uintptr_t handle = key.NativeHandle();
    if (handle >= kFirstObjectHandle && handle - kFirstObjectHandle < state.handles.size()) {
        KeyObject* object = state.handles[handle - kFirstObjectHandle].get();
        if (!object)
            return kErrorInvalidHandle;
        object->prefix->RefreshAll(false);
        const bool haveMain = RefreshPlace(object->main);
        const bool haveOverlay = RefreshPlace(object->overlay);
        if (!haveMain && !haveOverlay)
            return kErrorKeyDeleted;
        target.prefix = object->prefix.get();
        target.object = object;
        target.merged = object->merged;
        target.mainHive = object->main.hive;
        target.main = haveMain ? object->main.node : nullptr;
        target.overlayHive = object->overlay.hive;
        target.overlay = haveOverlay ? object->overlay.node : nullptr;
        target.names = &object->names;
        return kSuccess;
    }
    RootKeyHandle root = 0;
    for (RootKeyHandle candidate :
         {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers, kHkeyCurrentConfig})
        if (handle == PredefinedHandle(candidate) || handle == candidate)
            root = candidate;
    if (!root)
        return kErrorInvalidHandle;
    Prefix& prefix = *CurrentPrefix(state);
    prefix.RefreshAll(false);
    target.prefix = &prefix;
    target.root = root;
    switch (root) {
    case kHkeyLocalMachine:
        target.mainHive = &prefix.machine;
        target.main = prefix.machine.Root();
        break;
    case kHkeyCurrentUser:
        target.mainHive = &prefix.user;
        target.main = prefix.user.Root();
        break;
    case kHkeyUsers:
        target.usersRoot = true;
        break;
    case kHkeyCurrentConfig: {
        const Spot spot =
            PlainAt(prefix, prefix.machine,
                    {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"});
        if (!spot.node)
            return kErrorFileNotFound;
        target.mainHive = spot.hive;
        target.main = spot.node;
        break;
    }
    case kHkeyClassesRoot: {
        Prefix::ClassesRoot& known = prefix.classesRoot;
        if (!known.valid || !prefix.Unchanged(known.versions)) {
            known.machine = PlainAt(prefix, prefix.machine, {u"Software", u"Classes"});
            known.user = PlainAt(prefix, prefix.user, {u"Software", u"Classes"});
            known.versions = prefix.Versions(); // after the loads the walks may have made
            known.valid = true;
        }
        const Spot machine = known.machine;
        const Spot user = known.user;
        target.merged = true;
        target.mainHive = machine.hive;
        target.main = machine.node;
        target.overlayHive = user.hive;
        target.overlay = user.node;
        target.names = &state.classesRootNames;
        if (!target.main && !target.overlay)
            return kErrorFileNotFound;
        break;
    }
    default:
        return kErrorInvalidHandle;
    }
    return kSuccess;
}

uintptr_t AddHandle(State& state, std::unique_ptr<KeyObject> object) {
    size_t slot;
    if (!state.freeSlots.empty()) {
        slot = state.freeSlots.back();
        state.freeSlots.pop_back();
        state.handles[slot] = std::move(object);
    } else {
        slot = state.handles.size();
        state.handles.push_back(std::move(object));
    }
    return kFirstObjectHandle + slot;
}

/// Where a path below a resolved parent leads: the key, and for a merged key its two sides
/// (a missing side has no node).
struct FoundKey {
    bool merged = false;
    Spot main;    // the key; for a merged key the machine's side
    Spot overlay; // for a merged key the user's side
};

/// Finds (or, with changes, creates) a key below a resolved parent.
Win32Error FindBelow(const Target& parent, Names names, uint32_t view, Changes* changes,
                     FoundKey& found) {
    Prefix& prefix = *parent.prefix;
    const bool fromRoot = parent.root != 0;

    if (parent.usersRoot) {
        // HKEY_USERS holds the current user and .Default.
        const std::u16string who = host::FoldName(names.front());
        RegistryHive* hive = nullptr;
        if (who == u".default")
            hive = &prefix.userDefault;
        else if (who == host::FoldName(prefix.UserSid()))
            hive = &prefix.user;
        if (!hive)
            return changes ? kErrorAccessDenied : kErrorFileNotFound;
        return Walk(prefix, {hive, hive->Root()}, true, names.subspan(1), view, changes,
                    found.main);
    }

    if (parent.merged) {
        Spot overlay, main;
        Win32Error overlayError = kErrorFileNotFound;
        Win32Error mainError = kErrorFileNotFound;
        const Spot overlayStart{parent.overlayHive, parent.overlay};
        Spot mainStart{parent.mainHive, parent.main};
        if (overlayStart.node)
            overlayError = Walk(prefix, overlayStart, fromRoot, names, view, nullptr, overlay);
        if (mainStart.node)
            mainError = Walk(prefix, mainStart, fromRoot, names, view, nullptr, main);
        if (changes && overlayError == kErrorFileNotFound && mainError == kErrorFileNotFound) {
            // A new key goes to the machine's classes, unless more of its path exists for the
            // user: then it is made beside the user's keys.
            const bool forUser =
                overlayStart.node &&
                (!mainStart.node || ReachableDepth(prefix, overlayStart, fromRoot, names, view) >
                                        ReachableDepth(prefix, mainStart, fromRoot, names, view));
            if (forUser) {
                overlayError = Walk(prefix, overlayStart, fromRoot, names, view, changes, overlay);
            } else {
                if (!mainStart.node) {
                    // HKLM\Software\Classes itself is missing: make it.
                    const std::u16string_view classes[] = {u"Software", u"Classes"};
                    if (Win32Error error =
                            Walk(prefix, {&prefix.machine, prefix.machine.Root()}, false, classes,
                                 kKeyWow64_64Key, changes, mainStart))
                        return error;
                }
                mainError = Walk(prefix, mainStart, fromRoot, names, view, changes, main);
            }
        }
        if (mainError && overlayError)
            return mainError == kErrorFileNotFound ? overlayError : mainError;
        found.merged = true;
        if (!mainError)
            found.main = main;
        if (!overlayError)
            found.overlay = overlay;
        return kSuccess;
    }

    if (!parent.main)
        return kErrorKeyDeleted;
    return Walk(prefix, {parent.mainHive, parent.main}, fromRoot, names, view, changes, found.main);
}

/// Opens (or, with changes, creates) a key below a resolved parent.
Win32Error OpenBelow(State& state, const Target& parent, Names names, uint32_t view,
                     Changes* changes, std::unique_ptr<KeyObject>& result) {
    FoundKey found;
    if (Win32Error error = FindBelow(parent, names, view, changes, found))
        return error;
    auto object = std::make_unique<KeyObject>();
    object->prefix = parent.object ? parent.object->prefix : state.current;
    object->view = view;
    object->merged = found.merged;
    if (found.main.node)
        object->main = MakePlace(found.main);
    if (found.overlay.node)
        object->overlay = MakePlace(found.overlay);
    result = std::move(object);
    return kSuccess;
}

/// Runs a change under the prefix's write lock, on the files as they are on disk now, and
/// writes the hives it changed. change gets the freshly resolved key.
template <typename Change>
Win32Error WithWriteAccess(State& state, const RegKey& key, Change&& change) {
    Target probe;
    if (Win32Error error = ResolveKey(state, key, probe))
        return error;
    Prefix& prefix = *probe.prefix;
    if (!host::IsWinePrefix(prefix.dir))
        return kErrorRegistryIoFailed;
    host::PrefixWriteLock lock(prefix.dir);
    if (!lock.Held())
        return kErrorAccessDenied;
    prefix.RefreshAll(true);
    Target target;
    if (Win32Error error = ResolveKey(state, key, target))
        return error;
    if (host::WineServerRunning(prefix.dir))
        return kErrorSharingViolation;
    Changes changes;
    const Win32Error result = change(target, changes);
    Win32Error saved = kSuccess;
    for (RegistryHive* hive : {&prefix.machine, &prefix.user, &prefix.userDefault}) {
        if (!hive->Dirty())
            continue;
        if (Win32Error error = hive->Save(); error && !saved)
            saved = error;
    }
    return result ? result : saved;
}

// ---------------------------------------------------------------------------------------------
// Values and names

std::optional<RegValueEntry> FindValue(const Target& target, const std::u16string& folded) {
    if (target.overlay)
        if (std::optional<RegValueEntry> value = target.overlay->FindValue(folded))
            return value;
    if (target.main)
        return target.main->FindValue(folded);
    return std::nullopt;
}

/// The subkeys and values of a merged key, both sides together in order.
const MergedNames& NamesOf(const Target& target) {
    MergedNames& names = *target.names;
    const uint64_t mainVersion = target.mainHive ? target.mainHive->Version() : 0;
    const uint64_t overlayVersion = target.overlayHive ? target.overlayHive->Version() : 0;
    if (names.valid && names.mainNode == target.main && names.overlayNode == target.overlay &&
        names.mainVersion == mainVersion && names.overlayVersion == overlayVersion)
        return names;
    names = MergedNames{};
    names.mainNode = target.main;
    names.overlayNode = target.overlay;
    names.mainVersion = mainVersion;
    names.overlayVersion = overlayVersion;
    names.valid = true;

    const host::RegChildList userKeys =
        target.overlay ? target.overlay->Children() : host::RegChildList();
    const host::RegChildList machineKeys =
        target.main ? target.main->Children() : host::RegChildList();
    size_t u = 0, m = 0;
    while (u < userKeys.size() || m < machineKeys.size()) {
        if (m == machineKeys.size() ||
            (u < userKeys.size() &&
             host::CompareFolded(userKeys[u]->Name(), machineKeys[m]->Name()) <= 0)) {
            if (m < machineKeys.size() &&
                host::CompareFolded(userKeys[u]->Name(), machineKeys[m]->Name()) == 0)
                ++m;
            names.keys.emplace_back(userKeys[u++]->Name());
        } else {
            names.keys.emplace_back(machineKeys[m++]->Name());
        }
    }
    const host::RegValueList noValues(nullptr, nullptr, 0);
    const host::RegValueList userValues = target.overlay ? target.overlay->Values() : noValues;
    const host::RegValueList machineValues = target.main ? target.main->Values() : noValues;
    u = m = 0;
    while (u < userValues.size() || m < machineValues.size()) {
        if (m == machineValues.size() ||
            (u < userValues.size() &&
             host::CompareFolded(userValues[u].name, machineValues[m].name) <= 0)) {
            if (m < machineValues.size() &&
                host::CompareFolded(userValues[u].name, machineValues[m].name) == 0)
                ++m;
            names.values.emplace_back(userValues[u].name, userValues[u].type);
            ++u;
        } else {
            names.values.emplace_back(machineValues[m].name, machineValues[m].type);
            ++m;
        }
    }
    return names;
}

Win32Error HandOutName(std::u16string_view name, uint32_t bufferChars, std::string& result) {
    if (name.size() + 1 > bufferChars)
        return kErrorMoreData;
    result = Utf16ToUtf8(name);
    return kSuccess;
}

} // namespace

/// A value as stored, of the key or (for HKEY_CLASSES_ROOT) of the user's side before the
/// machine's.
Win32Error detail::ReadValue(const RegKey& key, std::string_view name, uint32_t& type,
                             std::vector<uint8_t>& bytes) {
    State& state = GlobalState();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    Target target;
    if (Win32Error error = ResolveKey(state, key, target))
        return error;
    if (target.usersRoot)
        return kErrorFileNotFound;
    const std::optional<RegValueEntry> value = FindValue(target, host::FoldName(Utf8ToUtf16(name)));
    if (!value)
        return kErrorFileNotFound;
    type = value->type;
    bytes.assign(value->data.begin(), value->data.end());
    return kSuccess;
}

// ---------------------------------------------------------------------------------------------
// RegKey (the rest is in platform/registry.cpp)

void RegKey::Close() noexcept {
    if (handle_ && owned_ && handle_ >= kFirstObjectHandle) {
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        const size_t slot = handle_ - kFirstObjectHandle;
        if (slot < state.handles.size() && state.handles[slot]) {
            state.handles[slot].reset();
            state.freeSlots.push_back(slot);
        }
    }
    handle_ = 0;
    owned_ = false;
    view_ = kKeyWow64_32Key;
}

// ---------------------------------------------------------------------------------------------
// Registry functions

Win32Error RegOpenKey(const RegKey& parent, std::string_view subKey, uint32_t access,
                      RegKey& result) noexcept {
    try {
        KeyPath path;
        if (Win32Error error = SplitPath(subKey, path))
            return error;
        const Names names = path.names;
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Target target;
        if (Win32Error error = ResolveKey(state, parent, target))
            return error;
        const uint32_t view = ViewOf(access, parent.View());
        if (names.empty() && target.root) {
            result.Reset(PredefinedHandle(target.root), view, false);
            return kSuccess;
        }
        std::unique_ptr<KeyObject> object;
        if (Win32Error error = OpenBelow(state, target, names, view, nullptr, object))
            return error;
        result.Reset(AddHandle(state, std::move(object)), view, true);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool RegKeyExists(RootKeyHandle root, std::string_view subKey, uint32_t access) noexcept {
    try {
        // RegOpenKey's walk without the handle, which a scan's many existence checks would make
        // and close again at once.
        KeyPath path;
        if (SplitPath(subKey, path) != kSuccess)
            return false;
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        const RegKey parent = RegKey::Root(root);
        Target target;
        if (ResolveKey(state, parent, target) != kSuccess)
            return false;
        if (path.names.empty() && target.root)
            return true;
        FoundKey found;
        return FindBelow(target, path.names, ViewOf(access, parent.View()), nullptr, found) ==
               kSuccess;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Win32Error RegCreateKey(const RegKey& parent, std::string_view subKey, uint32_t access,
                        RegKey& result, bool* created) noexcept {
    try {
        KeyPath path;
        if (Win32Error error = SplitPath(subKey, path))
            return error;
        const Names names = path.names;
        const uint32_t view = ViewOf(access, parent.View());
        // Most creates find the key there already and need no write.
        RegKey existing;
        if (Win32Error error = RegOpenKey(parent, subKey, access, existing);
            error != kErrorFileNotFound) {
            if (error)
                return error;
            result = std::move(existing);
            if (created)
                *created = false;
            return kSuccess;
        }
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        std::unique_ptr<KeyObject> object;
        bool wasCreated = false;
        const Win32Error error =
            WithWriteAccess(state, parent, [&](Target& target, Changes& changes) -> Win32Error {
                if (target.usersRoot && names.empty())
                    return kErrorAccessDenied;
                if (Win32Error e = OpenBelow(state, target, names, view, &changes, object))
                    return e;
                wasCreated = changes.created;
                return kSuccess;
            });
        if (error)
            return error;
        result.Reset(AddHandle(state, std::move(object)), view, true);
        if (created)
            *created = wasCreated;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegSetValueRaw(const RegKey& key, std::string_view name, uint32_t type,
                          const uint8_t* data, uint32_t size) noexcept {
    try {
        if (!data && size)
            return kErrorInvalidParameter;
        const std::u16string wideName = Utf8ToUtf16(name);
        if (wideName.size() > kMaxValueNameUnits)
            return kErrorInvalidParameter;
        std::vector<uint8_t> bytes(data, data + size);
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        return WithWriteAccess(state, key, [&](Target& target, Changes&) -> Win32Error {
            if (target.usersRoot)
                return kErrorAccessDenied;
            RegistryHive* hive = target.overlay ? target.overlayHive : target.mainHive;
            RegNode* node = target.overlay ? target.overlay : target.main;
            if (!node)
                return kErrorKeyDeleted;
            node->SetValue(wideName, type, bytes);
            node->SetModified(host::CurrentFileTime());
            hive->MarkChanged(false);
            return kSuccess;
        });
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegDeleteValue(const RegKey& key, std::string_view name) noexcept {
    try {
        const std::u16string folded = host::FoldName(Utf8ToUtf16(name));
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Target probe;
        if (Win32Error error = ResolveKey(state, key, probe))
            return error;
        if (probe.usersRoot || !FindValue(probe, folded))
            return kErrorFileNotFound;
        return WithWriteAccess(state, key, [&](Target& target, Changes&) -> Win32Error {
            for (auto [hive, node] : {std::pair{target.overlayHive, target.overlay},
                                      std::pair{target.mainHive, target.main}}) {
                if (node && node->RemoveValue(folded)) {
                    node->SetModified(host::CurrentFileTime());
                    hive->MarkChanged(false);
                    return kSuccess;
                }
            }
            return kErrorFileNotFound;
        });
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegDeleteKey(const RegKey& parent, std::string_view subKey, uint32_t view) noexcept {
    try {
        KeyPath path;
        if (Win32Error error = SplitPath(subKey, path))
            return error;
        const Names names = path.names;
        if (names.empty())
            return kErrorInvalidParameter;
        const uint32_t keyView = ViewOf(view, parent.View());
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        {
            Target probe;
            if (Win32Error error = ResolveKey(state, parent, probe))
                return error;
            std::unique_ptr<KeyObject> object;
            if (Win32Error error = OpenBelow(state, probe, names, keyView, nullptr, object))
                return error;
        }
        return WithWriteAccess(state, parent, [&](Target& target, Changes&) -> Win32Error {
            std::unique_ptr<KeyObject> object;
            if (Win32Error error = OpenBelow(state, target, names, keyView, nullptr, object))
                return error;
            Place& place = object->overlay.node ? object->overlay : object->main;
            RegNode* node = place.node;
            if (!node || !node->Parent() || !node->Children().empty())
                return kErrorAccessDenied;
            RegNode* owner = node->Parent();
            owner->RemoveChild(node);
            owner->SetModified(host::CurrentFileTime());
            place.hive->MarkChanged(true);
            return kSuccess;
        });
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegEnumKey(const RegKey& key, uint32_t index, std::string& name,
                      uint32_t nameBufferChars) noexcept {
    try {
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Target target;
        if (Win32Error error = ResolveKey(state, key, target))
            return error;
        if (target.usersRoot) {
            const std::u16string sid = target.prefix->UserSid();
            const std::u16string_view users[] = {u".Default", sid};
            if (index >= 2)
                return kErrorNoMoreItems;
            return HandOutName(users[index], nameBufferChars, name);
        }
        if (target.merged) {
            const MergedNames& names = NamesOf(target);
            if (index >= names.keys.size())
                return kErrorNoMoreItems;
            return HandOutName(names.keys[index], nameBufferChars, name);
        }
        if (index >= target.main->Children().size())
            return kErrorNoMoreItems;
        return HandOutName(target.main->Children()[index]->Name(), nameBufferChars, name);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegEnumValue(const RegKey& key, uint32_t index, std::string& name, uint32_t* type,
                        uint32_t nameBufferChars) noexcept {
    try {
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Target target;
        if (Win32Error error = ResolveKey(state, key, target))
            return error;
        if (target.usersRoot)
            return kErrorNoMoreItems;
        std::u16string_view valueName;
        uint32_t valueType = 0;
        if (target.merged) {
            const MergedNames& names = NamesOf(target);
            if (index >= names.values.size())
                return kErrorNoMoreItems;
            valueName = names.values[index].first;
            valueType = names.values[index].second;
        } else {
            if (index >= target.main->Values().size())
                return kErrorNoMoreItems;
            valueName = target.main->Values()[index].name;
            valueType = target.main->Values()[index].type;
        }
        if (Win32Error error = HandOutName(valueName, nameBufferChars, name))
            return error;
        if (type)
            *type = valueType;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegQueryInfoKey(const RegKey& key, uint32_t* subKeyCount,
                           uint32_t* valueCount) noexcept {
    try {
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Target target;
        if (Win32Error error = ResolveKey(state, key, target))
            return error;
        size_t keys = 0, values = 0;
        if (target.usersRoot) {
            keys = 2;
        } else if (target.merged) {
            const MergedNames& names = NamesOf(target);
            keys = names.keys.size();
            values = names.values.size();
        } else {
            keys = target.main->Children().size();
            values = target.main->Values().size();
        }
        if (subKeyCount)
            *subKeyCount = static_cast<uint32_t>(keys);
        if (valueCount)
            *valueCount = static_cast<uint32_t>(values);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform

namespace platform::host {

RegistryReadStamp CurrentRegistryReadStamp() noexcept {
    try {
        State& state = GlobalState();
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        Prefix& prefix = *CurrentPrefix(state);
        prefix.RefreshAll(false);
        return prefix.Versions();
    } catch (const std::bad_alloc&) {
        return {}; // never the stamp of a read: nothing is kept under it
    }
}

} // namespace platform::host
