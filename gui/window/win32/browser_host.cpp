// The OLE container of the WebBrowser control: the site the control asks for its window and
// place, the frame it may ask for menus and status texts (it gets none), and the event sink.
#include "gui/window/win32/browser_host.h"

#include <exdispid.h>
#include <ocidl.h>
#include <oleidl.h>

namespace lmx::win32 {

/// The one COM object the control talks to. It lives while anyone holds a reference; the
/// host holds one from Create to Shutdown and clears the back pointer before it lets go.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
public:
    // The site is born with one reference, which BrowserHost::Create keeps in site_ and Close
    // gives back. The events and the host window are borrowed, not owned.
    BrowserSite(BrowserEvents& events, HWND host) noexcept : events_(&events), host_(host) {}

    // After Disconnect, Invoke drops every event, so a control that still holds the site after
    // Close cannot reach an owner that may already be gone.
    void Disconnect() noexcept { events_ = nullptr; }
    // The pointer takes no reference of its own. Close clears it before BrowserHost releases
    // object_, so OnPosRectChange never calls a released object.
    void SetObject(IOleObject* object) noexcept { object_ = object; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // A null out-parameter gets E_POINTER before anything is written. Every other failure
        // leaves *out null, as COM asks.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Each pair of identifiers shares one base: IOleInPlaceSite derives from IOleWindow, and
        // IOleInPlaceFrame from IOleInPlaceUIWindow. IUnknown always maps to the client site, so
        // identity queries give one pointer. The dispatch-only event interface DWebBrowserEvents2
        // is answered with IDispatch, which the connection point may ask for.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID_DWebBrowserEvents2))
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        // The reference handed out belongs to the caller, who releases it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    // The count is copied into a local before the delete, because no member may be read once the
    // object is gone. The last Release frees the site.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    // No container is offered: there is no document holding the control, so it has no sibling
    // objects to enumerate.
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and the frame)
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = host_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    // Activation notices are accepted and ignored; the site keeps no state about being active.
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // The site hands itself out as the frame, with an AddRef that the control later releases.
    // There is no separate document window.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        // The client rectangle starts at 0,0, so the control fills the host from its top-left
        // corner. A clip equal to the position means nothing inside the host is clipped.
        GetClientRect(host_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        // GA_ROOT walks up from the child host window to the top-level window that owns it.
        info->hwndFrame = GetAncestor(host_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    // The control gets exactly the rectangle it asked for, as both position and clip. Once Close
    // has cleared object_, the request is ignored but still answered with S_OK.
    STDMETHODIMP OnPosRectChange(LPCRECT position) override {
        ComRef<IOleInPlaceObject> inPlace;
        if (object_ && SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid())))
            inPlace->SetObjectRects(position, position);
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no tool space, menus or status line to offer.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    // The control is told that no border space exists for toolbars, so it places none.
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE says the frame translated no keystroke, so the control handles the key itself.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the events of DWebBrowserEvents2 arrive through Invoke.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Every event is answered S_OK. With events disconnected, or with no arguments, nothing
    // reaches the owner. Only three dispatch ids are acted on.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        if (!events_ || !parameters)
            return S_OK;
        switch (id) {
        case DISPID_BEFORENAVIGATE2:
            OnBeforeNavigate2(*parameters);
            break;
        case DISPID_WINDOWCLOSING:
            // The page closes its window: the control stays, the program is told it quit.
            if (parameters->cArgs >= 1)
                SetBool(parameters->rgvarg[0], true);
            // Setting Cancel, the last argument and so rgvarg[0], keeps the control alive. The
            // owner then hears the same BrowserQuit as for DISPID_ONQUIT.
            events_->BrowserQuit();
            break;
        case DISPID_ONQUIT:
            events_->BrowserQuit();
            break;
        default:
            break;
        }
        return S_OK;
    }

private:
    // The destructor is private, so the last Release is the only way to destroy the site, and
    // nothing can delete it while the control still holds a reference.
    ~BrowserSite() = default;

    // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel): the
    // arguments arrive last first, so the address is rgvarg[5] and the cancel flag rgvarg[0].
    void OnBeforeNavigate2(DISPPARAMS& parameters) {
        // Any other argument count does not have the seven-argument shape read below, and the
        // navigation then goes ahead unchanged.
        if (parameters.cArgs != 7)
            return;
        const VARIANT* address = &parameters.rgvarg[5];
        // The address normally arrives as a reference to a VARIANT, and one level of reference is
        // followed. A null reference or a value that is not a BSTR leaves the navigation alone.
        if (V_VT(address) == (VT_BYREF | VT_VARIANT))
            address = V_VARIANTREF(address);
        if (!address || V_VT(address) != VT_BSTR)
            return;
        const BSTR text = V_BSTR(address);
        // A null BSTR means an empty string under BSTR rules. SysStringLen gives the length
        // without relying on a terminator.
        const std::string url = text ? Utf8(std::wstring_view(text, SysStringLen(text))) : "";
        // events_ is known to be non-null here because Invoke checked it before dispatching.
        if (events_->BeforeNavigate(url))
            SetBool(parameters.rgvarg[0], true);
    }

    // Only a by-reference VT_BOOL with a target is written; any other shape is left as it is, and
    // the navigation is then not cancelled. VARIANT_TRUE is -1, not 1.
    static void SetBool(VARIANT& target, bool value) {
        if (V_VT(&target) == (VT_BYREF | VT_BOOL) && V_BOOLREF(&target))
            *V_BOOLREF(&target) = value ? VARIANT_TRUE : VARIANT_FALSE;
    }

    // The count starts at 1 for the reference held by the creator, BrowserHost.
    ULONG references_ = 1;
    BrowserEvents* events_;
    HWND host_;
    IOleObject* object_ = nullptr; // not owned: the host's reference
};

// The events object is held by reference, so the owner has to outlive the host.
BrowserHost::BrowserHost(BrowserEvents& events) noexcept : events_(events) {}

// Destroying the host runs the full teardown: unadvise, quit, close and release of the site.
BrowserHost::~BrowserHost() {
    Shutdown();
}

bool BrowserHost::Create(HWND host) noexcept {
    // A second Create first tears down any earlier control, so one host holds at most one control.
    Shutdown();
    host_ = host;
    // lastResult_ records each step in turn. Every later step runs only while it shows success, so
    // the value left is the first failure.
    lastResult_ = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                   object_.PutVoid());
    if (FAILED(lastResult_)) {
        object_.Reset();
        return false;
    }
    // new gives a count of 1, owned by site_.
    site_ = new BrowserSite(events_, host);
    site_->SetObject(object_.Get());
    // The client area is read before DoVerb, so in-place activation places the control over the
    // whole host.
    RECT area{};
    GetClientRect(host, &area);
    // The client site is set before DoVerb, because in-place activation asks the site for its
    // window and its window context.
    lastResult_ = object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    if (SUCCEEDED(lastResult_)) {
        OleSetContainedObject(object_.Get(), TRUE);
        lastResult_ = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                      static_cast<IOleClientSite*>(site_), 0, host, &area);
    }
    // browser_ serves Navigate, Refresh, Location and SetVisible, and Exists reports whether it is
    // set.
    if (SUCCEEDED(lastResult_))
        lastResult_ = object_->QueryInterface(IID_IWebBrowser2, browser_.PutVoid());
    if (SUCCEEDED(lastResult_)) {
        ComRef<IConnectionPointContainer> points;
        ComRef<IConnectionPoint> point;
        lastResult_ = browser_->QueryInterface(IID_IConnectionPointContainer, points.PutVoid());
        if (SUCCEEDED(lastResult_))
            lastResult_ = points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put());
        if (SUCCEEDED(lastResult_))
            lastResult_ = point->Advise(static_cast<IDispatch*>(site_), &adviseCookie_);
    }
    // The first failure is kept across the teardown for LastResult. Shutdown also quits and
    // releases a control created by the earlier steps, so a failed Create holds nothing.
    if (FAILED(lastResult_)) {
        const HRESULT failure = lastResult_;
        Shutdown();
        lastResult_ = failure;
        return false;
    }
    return true;
}

// The window is asked for through IOleInPlaceObject on each call. With no control, or before
// in-place activation, it stays null.
HWND BrowserHost::ControlWindow() const noexcept {
    ComRef<IOleInPlaceObject> inPlace;
    HWND window = nullptr;
    if (object_ && SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid())))
        inPlace->GetWindow(&window);
    return window;
}

// The control gets the host's current client area as both position and clip. SetControlBounds in
// the main view calls this after it moves picInternet.
void BrowserHost::FitToHost() noexcept {
    ComRef<IOleInPlaceObject> inPlace;
    if (!object_ || FAILED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid())))
        return;
    RECT area{};
    GetClientRect(host_, &area);
    inPlace->SetObjectRects(&area, &area);
}

void BrowserHost::SetVisible(bool visible) noexcept {
    if (browser_)
        browser_->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
}

// get_LocationURL hands the BSTR to the caller, hence the SysFreeString. No control, a failure or
// a null string gives an empty text.
std::string BrowserHost::Location() const noexcept {
    BSTR location = nullptr;
    if (!browser_ || FAILED(browser_->get_LocationURL(&location)) || !location)
        return {};
    std::string text = Utf8(std::wstring_view(location, SysStringLen(location)));
    SysFreeString(location);
    return text;
}

bool BrowserHost::Navigate(const std::string& address) noexcept {
    if (!browser_)
        return false;
    // Bstr frees the address after the call. The four optional arguments (flags, target frame,
    // post data, headers) share one VT_EMPTY VARIANT, which means their defaults.
    Bstr url(Wide(address));
    VARIANT empty;
    VariantInit(&empty);
    return SUCCEEDED(browser_->Navigate(url.Get(), &empty, &empty, &empty, &empty));
}

bool BrowserHost::Refresh(bool completely) noexcept {
    if (!browser_)
        return false;
    if (!completely)
        return SUCCEEDED(browser_->Refresh());
    // A complete refresh goes through Refresh2, with the level passed as a VT_I4 VARIANT.
    VARIANT level;
    VariantInit(&level);
    V_VT(&level) = VT_I4;
    V_I4(&level) = REFRESH_COMPLETELY;
    return SUCCEEDED(browser_->Refresh2(&level));
}

void BrowserHost::Shutdown() noexcept {
    Close(true);
}

void BrowserHost::Release() noexcept {
    Close(false);
}

// The order is unadvise first, so no event arrives during teardown, then quit, drop IWebBrowser2,
// close the OLE object and detach the site, and last disconnect and release the site. Each step
// tests what it holds, so a second call does nothing.
void BrowserHost::Close(bool quit) noexcept {
    if (browser_ && adviseCookie_) {
        ComRef<IConnectionPointContainer> points;
        ComRef<IConnectionPoint> point;
        if (SUCCEEDED(browser_->QueryInterface(IID_IConnectionPointContainer, points.PutVoid())) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put())))
            point->Unadvise(adviseCookie_);
    }
    // The cookie is cleared even when the lookup failed, so Unadvise is never retried with a stale
    // cookie.
    adviseCookie_ = 0;
    if (browser_ && quit)
        browser_->Quit(); // the control itself ignores it; an application object ends
    browser_.Reset();
    if (object_) {
        object_->Close(OLECLOSE_NOSAVE);
        // Detaching the client site lets the control drop the references it holds on the site.
        object_->SetClientSite(nullptr);
    }
    object_.Reset();
    if (site_) {
        // Disconnect comes before Release, because the control may still hold the site and deliver
        // events; with events_ null they go nowhere.
        site_->Disconnect();
        site_->SetObject(nullptr);
        // This gives back the reference from new. The site itself is deleted only once any
        // references the control still holds are released too.
        site_->Release();
        site_ = nullptr;
    }
}

} // namespace lmx::win32
