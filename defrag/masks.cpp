// Wildcard masks of zendrel: the matcher and the fixed mask and name lists.
#include "defrag/masks.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace zendrel {

namespace {

constexpr char16_t kStar = u'*';
constexpr char16_t kAnyOne = u'?';

constexpr std::array<std::u16string_view, 52> kSpaceHogMasks = {
    uR"(?:\$RECYCLE.BIN\*)",
    uR"(?:\RECYCLED\*)",
    uR"(?:\RECYCLER\*)",
    uR"(?:\WINDOWS\$*)",
    uR"(?:\WINDOWS\Downloaded Installations\*)",
    uR"(?:\WINDOWS\Ehome\*)",
    uR"(?:\WINDOWS\Fonts\*)",
    uR"(?:\WINDOWS\Help\*)",
    uR"(?:\WINDOWS\I386\*)",
    uR"(?:\WINDOWS\IME\*)",
    uR"(?:\WINDOWS\Installer\*)",
    uR"(?:\WINDOWS\ServicePackFiles\*)",
    uR"(?:\WINDOWS\SoftwareDistribution\*)",
    uR"(?:\WINDOWS\Speech\*)",
    uR"(?:\WINDOWS\Symbols\*)",
    uR"(?:\WINDOWS\ie7updates\*)",
    uR"(?:\WINDOWS\system32\dllcache\*)",
    uR"(?:\WINNT\$*)",
    uR"(?:\WINNT\Downloaded Installations\*)",
    uR"(?:\WINNT\I386\*)",
    uR"(?:\WINNT\Installer\*)",
    uR"(?:\WINNT\ServicePackFiles\*)",
    uR"(?:\WINNT\SoftwareDistribution\*)",
    uR"(?:\WINNT\ie7updates\*)",
    uR"(?:\*\Installshield Installation Information\*)",
    uR"(?:\I386\*)",
    uR"(?:\System Volume Information\*)",
    uR"(?:\windows.old\*)",
    u"*.7z",
    u"*.arj",
    u"*.avi",
    u"*.bak",
    u"*.bup",
    u"*.bz2",
    u"*.cab",
    u"*.chm",
    u"*.dvr-ms",
    u"*.gz",
    u"*.ifo",
    u"*.log",
    u"*.lzh",
    u"*.mp3",
    u"*.msi",
    u"*.old",
    u"*.pdf",
    u"*.rar",
    u"*.rpm",
    u"*.tar",
    u"*.wmv",
    u"*.vob",
    u"*.z",
    u"*.zip",
};

constexpr std::array<std::u16string_view, 5> kUnmovableMasks = {
    uR"(*\safeboot.fs)",    uR"(?:\bootwiz.sys)", uR"(*\BOOTWIZ\*)",
    uR"(?:\BootAuth?.sys)", uR"(*\Gobackio.bin)",
};

constexpr std::array<std::u16string_view, 2> kUnmovableNames = {u"$BadClus",
                                                                u"$BadClus:$Bad:$DATA"};

constexpr std::array<std::u16string_view, 2> kControlFileNames = {u"defrag.txt", u"defragrs.txt"};

/// A "*" of the mask that is being tried against the name positions `next`, `next` + 1, ...
struct Wildcard {
    std::size_t maskPos; // mask position just after the "*"
    std::size_t star;    // ordinal of the "*" among the stars of the mask
    std::size_t start;   // first name position tried
    std::size_t next;    // name position being tried
};

/// Space for the wildcards of one match; masks with few stars need no allocation.
class WildcardSpace {
public:
    explicit WildcardSpace(std::size_t stars) noexcept {
        if (stars <= kInline) {
            wildcards_ = inlineWildcards_.data();
            failFrom_ = inlineFailFrom_.data();
            return;
        }
        heapWildcards_.reset(new (std::nothrow) Wildcard[stars]);
        heapFailFrom_.reset(new (std::nothrow) std::size_t[stars]);
        wildcards_ = heapWildcards_.get();
        failFrom_ = heapFailFrom_.get();
    }
    bool Ok() const noexcept { return wildcards_ != nullptr && failFrom_ != nullptr; }
    Wildcard* wildcards_ = nullptr;
    std::size_t* failFrom_ = nullptr;

private:
    static constexpr std::size_t kInline = 16;
    std::array<Wildcard, kInline> inlineWildcards_;
    std::array<std::size_t, kInline> inlineFailFrom_;
    std::unique_ptr<Wildcard[]> heapWildcards_;
    std::unique_ptr<std::size_t[]> heapFailFrom_;
};

} // namespace

// The matcher compares character by character; at a "*" of the mask that faces another
// character it tries the rest of the mask against the rest of the name from the current
// position on, one position further after each failure. Whether the rest of the mask after a
// given "*" matches from a given name position depends on nothing else, so once all positions
// from p on have failed for that "*" (failFrom), a later try from p or beyond fails at once.
// That keeps the answers of plain backtracking and bounds the work by name x mask length,
// where plain backtracking takes exponential time on masks such as "*a*a*a*a*b".
bool MatchMask(std::u16string_view name, std::u16string_view mask) noexcept {
    if (mask.size() == 1 && mask[0] == kStar) {
        return true;
    }
    const std::size_t n = name.size();
    const std::size_t m = mask.size();
    const auto stars = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), kStar));
    WildcardSpace space(stars);
    if (!space.Ok()) {
        return false;
    }
    Wildcard* const wildcards = space.wildcards_;
    std::size_t* const failFrom = space.failFrom_;
    std::fill(failFrom, failFrom + stars, n);

    // The first name position from `from` on (below `limit`) where the rest of the mask from
    // `maskPos` can match at all: a try whose first mask character is an ordinary one that
    // differs fails at once.
    const auto firstCandidate = [&](std::size_t from, std::size_t maskPos, std::size_t limit) {
        const char16_t c = mask[maskPos];
        if (c != kStar && c != kAnyOne) {
            const char16_t folded = FoldAZ(c);
            while (from < limit && FoldAZ(name[from]) != folded) {
                ++from;
            }
        }
        return from;
    };

    std::size_t depth = 0; // wildcards being tried
    std::size_t i = 0;     // name position
    std::size_t j = 0;     // mask position
    std::size_t star = 0;  // stars of the mask before j
    for (;;) {
        // Compare from (i, j) until the rest matches (answer) or fails (break).
        for (;;) {
            if (i < n && j < m) {
                const char16_t c = mask[j];
                if (FoldAZ(name[i]) == FoldAZ(c) || c == kAnyOne) {
                    star += c == kStar ? 1 : 0;
                    ++i;
                    ++j;
                    continue;
                }
                if (c != kStar) {
                    break;
                }
                ++j;
                const std::size_t ordinal = star++;
                if (j == m) {
                    return true;
                }
                // The rest of the mask is tried as a match of its own; when it is exactly "*"
                // (which matches anything) the first try succeeds anyway, since name[i] is not
                // a "*".
                const std::size_t k = firstCandidate(i, j, failFrom[ordinal]);
                if (k >= failFrom[ordinal]) {
                    failFrom[ordinal] = std::min(failFrom[ordinal], i);
                    break;
                }
                wildcards[depth++] = Wildcard{j, ordinal, i, k};
                i = k;
                continue;
            }
            while (j < m && mask[j] == kStar) {
                ++j;
            }
            if (i == n && j == m) {
                return true;
            }
            break;
        }
        // Failed: the innermost wildcard tries its next name position.
        for (;;) {
            if (depth == 0) {
                return false;
            }
            Wildcard& w = wildcards[depth - 1];
            w.next = firstCandidate(w.next + 1, w.maskPos, failFrom[w.star]);
            if (w.next < failFrom[w.star]) {
                i = w.next;
                j = w.maskPos;
                star = w.star + 1;
                break;
            }
            failFrom[w.star] = w.start;
            --depth;
        }
    }
}

bool MatchMask(const WideText& name, std::u16string_view mask) noexcept {
    return name && MatchMask(name.View(), mask);
}

bool MatchMask(const WideText& name, const WideText& mask) noexcept {
    return name && mask && MatchMask(name.View(), mask.View());
}

MaskList SpaceHogMasks() noexcept {
    return kSpaceHogMasks;
}
MaskList UnmovableMasks() noexcept {
    return kUnmovableMasks;
}
MaskList UnmovableNames() noexcept {
    return kUnmovableNames;
}
MaskList ControlFileNames() noexcept {
    return kControlFileNames;
}

bool MatchesAnyMask(const WideText& name, MaskList masks) noexcept {
    return name && std::any_of(masks.begin(), masks.end(), [&](std::u16string_view mask) {
               return MatchMask(name.View(), mask);
           });
}

bool EqualsAnyName(const WideText& name, MaskList names) noexcept {
    return name && std::any_of(names.begin(), names.end(), [&](std::u16string_view other) {
               return EqualsIgnoreCaseAZ(name.View(), other);
           });
}

WideText ScopeMask(std::u16string_view target) noexcept {
    if (target.size() == 2 || target.size() == 3) {
        const char16_t drive[] = {FoldAZ(target[0]), u':', u'\\', kStar};
        return WideText::Make({drive, 4});
    }
    if (target.find(kStar) == std::u16string_view::npos) {
        return WideText::Build(target.size() + 1, [&](char16_t* out) {
            std::copy(target.begin(), target.end(), out);
            out[target.size()] = kStar;
        });
    }
    return WideText::Make(target);
}

} // namespace zendrel
