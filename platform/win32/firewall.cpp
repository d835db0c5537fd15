// Only Win32 calls and their translation live in platform/win32: here the Windows Firewall's
// rule list (INetFwPolicy2), for the program's own outbound block rule.
#include "platform/firewall.h"

#include "platform/text.h"

#include <windows.h>
// After windows.h, which they need.
#include <netfw.h>
#include <oleauto.h>

#include <new>

namespace platform {
namespace {

// The class ids, spelled here so that no import library has to provide them.
constexpr GUID kClsidNetFwPolicy2 = {
    0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
constexpr GUID kClsidNetFwRule = {
    0x2c5bc43e, 0x3369, 0x4c33, {0xab, 0x0c, 0xbe, 0x94, 0x69, 0x67, 0x7a, 0xf4}};
constexpr GUID kIidNetFwPolicy2 = {
    0x98325047, 0xc671, 0x4174, {0x8d, 0x81, 0xde, 0xfc, 0xd3, 0xf0, 0x31, 0x86}};
constexpr GUID kIidNetFwRule = {
    0xaf230d27, 0xbaba, 0x4e42, {0xac, 0xed, 0xf5, 0x24, 0xf2, 0x2c, 0xfc, 0xe2}};

/// Owns one COM interface pointer.
template <typename Interface> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (pointer_ != nullptr)
            pointer_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface** Out() { return &pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_ = nullptr;
};

/// Owns one BSTR.
class Bstr {
public:
    explicit Bstr(const std::string& text) {
        const std::u16string wide = Utf8ToUtf16(text);
        value_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                   static_cast<UINT>(wide.size()));
    }
    Bstr() = default;
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return value_; }
    BSTR* Out() { return &value_; }
    std::string Text() const {
        return value_ == nullptr
                   ? std::string{}
                   : Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value_),
                                                     SysStringLen(value_)));
    }

private:
    BSTR value_ = nullptr;
};

/// COM for this thread while the object lives.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

Win32Error ErrorOf(HRESULT result) {
    if (result == E_NOTIMPL || result == REGDB_E_CLASSNOTREG || result == E_NOINTERFACE)
        return kErrorNotSupported;
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return static_cast<Win32Error>(HRESULT_CODE(result));
    if (result == E_ACCESSDENIED)
        return 5;
    return 31; // ERROR_GEN_FAILURE
}

/// Whether the firewall holds an enabled outbound block rule of this name for these addresses.
/// Windows answers the addresses in its own normal form ("1.2.3.4/255.255.255.255"), so the
/// test is that the rule exists with the right direction and action and blocks something.
HRESULT HasOurRule(INetFwRules* rules, const Bstr& name, bool& present) {
    ComPtr<INetFwRule> rule;
    const HRESULT found = rules->Item(name.Get(), rule.Out());
    if (found == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        present = false;
        return S_OK;
    }
    if (FAILED(found) || !rule)
        return FAILED(found) ? found : E_NOTIMPL;
    NET_FW_RULE_DIRECTION direction{};
    NET_FW_ACTION action{};
    VARIANT_BOOL enabled = VARIANT_FALSE;
    Bstr addresses;
    HRESULT result = rule->get_Direction(&direction);
    if (SUCCEEDED(result))
        result = rule->get_Action(&action);
    if (SUCCEEDED(result))
        result = rule->get_Enabled(&enabled);
    if (SUCCEEDED(result))
        result = rule->get_RemoteAddresses(addresses.Out());
    if (FAILED(result))
        return result;
    present = direction == NET_FW_RULE_DIR_OUT && action == NET_FW_ACTION_BLOCK &&
              enabled == VARIANT_TRUE && !addresses.Text().empty() && addresses.Text() != "*";
    return S_OK;
}

} // namespace

Win32Error SetOutboundBlockRule(const std::string& ruleName, const std::string& remoteAddresses,
                                bool block) noexcept {
    try {
        if (ruleName.empty() || (block && remoteAddresses.empty()))
            return 87; // ERROR_INVALID_PARAMETER
        const ComScope com;
        ComPtr<INetFwPolicy2> policy;
        HRESULT result = CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                          kIidNetFwPolicy2, policy.OutVoid());
        if (FAILED(result) || !policy)
            return kErrorNotSupported;
        ComPtr<INetFwRules> rules;
        result = policy->get_Rules(rules.Out());
        if (FAILED(result) || !rules)
            return ErrorOf(FAILED(result) ? result : E_NOTIMPL);
        const Bstr name(ruleName);

        // Our rule is replaced as a whole, so its addresses are always those of the list.
        bool present = false;
        if (result = HasOurRule(rules.operator->(), name, present); FAILED(result))
            return ErrorOf(result);
        if (present || !block)
            (void)rules->Remove(name.Get());
        if (block) {
            ComPtr<INetFwRule> rule;
            result = CoCreateInstance(kClsidNetFwRule, nullptr, CLSCTX_INPROC_SERVER, kIidNetFwRule,
                                      rule.OutVoid());
            if (FAILED(result) || !rule)
                return kErrorNotSupported;
            const Bstr addresses(remoteAddresses);
            const Bstr grouping("Lumavex");
            if (SUCCEEDED(result))
                result = rule->put_Name(name.Get());
            if (SUCCEEDED(result))
                result = rule->put_Grouping(grouping.Get());
            if (SUCCEEDED(result))
                result = rule->put_Direction(NET_FW_RULE_DIR_OUT);
            if (SUCCEEDED(result))
                result = rule->put_Action(NET_FW_ACTION_BLOCK);
            if (SUCCEEDED(result))
                result = rule->put_RemoteAddresses(addresses.Get());
            if (SUCCEEDED(result))
                result = rule->put_Profiles(NET_FW_PROFILE2_ALL);
            if (SUCCEEDED(result))
                result = rule->put_Enabled(VARIANT_TRUE);
            if (SUCCEEDED(result))
                result = rules->Add(rule.operator->());
            if (FAILED(result))
                return ErrorOf(result);
        }
        // Asked again: only what the firewall now holds counts.
        if (result = HasOurRule(rules.operator->(), name, present); FAILED(result))
            return ErrorOf(result);
        if (present != block)
            return kErrorNotSupported;
        return kSuccess;
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
