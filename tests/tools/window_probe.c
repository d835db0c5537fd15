/* Looks at and drives the windows of a running Windows program from outside, as a user or
 * the system would: finds top-level windows by a part of their title, lists a window's
 * controls with their texts, takes a picture of it, posts the tray icon's callback, chooses
 * an item of an open popup menu and answers a message box. The tests of lmx4.exe run it under
 * the same Wine (same prefix, same desktop) as the program.
 *
 *   window_probe find TITLE TIMEOUT_MS [visible|hidden]   waits; prints "handle visible iconic
 * title" window_probe gone TITLE TIMEOUT_MS                    waits until no such window exists
 *   window_probe controls TITLE                           prints "class|visible|text" per control
 *   window_probe places TITLE                             the same with "|left,top widthxheight"
 *   window_probe screenshot TITLE FILE.bmp                the window's picture, 24-bit BMP
 *   window_probe tray TITLE MOUSE_MESSAGE                 posts the tray callback (WM_APP + 1)
 *   window_probe menu INDEX TIMEOUT_MS                    prints the open menu's items, picks one
 *   window_probe box TITLE ok|yes|no TIMEOUT_MS          prints a box's texts, presses the button
 *   window_probe close TITLE                              posts WM_CLOSE (the close box)
 *   window_probe send TITLE ID MESSAGE WPARAM LPARAM...   sends each message to the control with
 *                                                         its id in turn, prints each result
 *   window_probe post TITLE ID MESSAGE WPARAM LPARAM...   posts them (a click that opens a modal
 *                                                         window returns only when it closes)
 *   window_probe launch TITLE TIMEOUT_MS PROGRAM [ARGS]   starts PROGRAM, prints the milliseconds
 *                                                         until it waits for input and until a
 *                                                         visible window with TITLE stands
 *
 * A TITLE of the form "class:NAME" matches the windows of that window class instead.
 *
 * Exit code 0 on success, 1 when the window did not come (or go), 2 on a usage error. Texts
 * are printed in UTF-8. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void PrintUtf8(const wchar_t* text) {
    char buffer[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), NULL, NULL);
    if (length > 0)
        fputs(buffer, stdout);
}

static wchar_t* Wide(const char* text) {
    static wchar_t buffer[4][2048];
    static int next;
    wchar_t* out = buffer[next++ % 4];
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 2048))
        out[0] = 0;
    return out;
}

struct Search {
    const wchar_t* part;
    const wchar_t* className; /* NULL: any */
    int wantVisible;          /* -1 any, 0 hidden, 1 visible */
    HWND found;
};

static BOOL CALLBACK MatchTopLevel(HWND window, LPARAM parameter) {
    struct Search* search = (struct Search*)parameter;
    wchar_t title[1024], className[256];
    GetWindowTextW(window, title, 1024);
    GetClassNameW(window, className, 256);
    if (search->className && wcscmp(className, search->className) != 0)
        return TRUE;
    if (search->part[0] && !wcsstr(title, search->part))
        return TRUE;
    if (search->wantVisible >= 0 && (IsWindowVisible(window) ? 1 : 0) != search->wantVisible)
        return TRUE;
    search->found = window;
    return FALSE;
}

static HWND FindTopLevel(const wchar_t* part, const wchar_t* className, int wantVisible) {
    if (!className && !wcsncmp(part, L"class:", 6)) {
        className = part + 6;
        part = L"";
    }
    struct Search search = {part, className, wantVisible, NULL};
    EnumWindows(MatchTopLevel, (LPARAM)&search);
    return search.found;
}

static HWND WaitTopLevel(const wchar_t* part, const wchar_t* className, int wantVisible,
                         DWORD timeout) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindTopLevel(part, className, wantVisible);
        if (window || GetTickCount() - start > timeout)
            return window;
        Sleep(100);
    }
}

static BOOL CALLBACK PrintControl(HWND window, LPARAM parameter) {
    wchar_t text[4096], className[256];
    GetClassNameW(window, className, 256);
    text[0] = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL);
    for (wchar_t* c = text; *c; ++c)
        if (*c == L'\r' || *c == L'\n')
            *c = L' ';
    RECT rect;
    GetWindowRect(window, &rect);
    PrintUtf8(className);
    if (parameter)
        printf("|%ld,%ld %ldx%ld", rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top);
    printf("|%d|", IsWindowVisible(window) ? 1 : 0);
    PrintUtf8(text);
    printf("\n");
    return TRUE;
}

static int Screenshot(HWND window, const char* path) {
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return 1;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {0};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    DWORD rowBytes = ((DWORD)width * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {0};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + rowBytes * (DWORD)height;
    FILE* out = fopen(path, "wb");
    int result = 1;
    if (out) {
        fwrite(&file, sizeof(file), 1, out);
        fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
        fwrite(bits, rowBytes, (size_t)height, out);
        result = fclose(out) == 0 ? 0 : 1;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return result;
}

static int ChooseMenuItem(int index, DWORD timeout) {
    HWND menuWindow = WaitTopLevel(L"", L"#32768", 1, timeout);
    if (!menuWindow)
        return 1;
    HMENU menu = (HMENU)SendMessageW(menuWindow, MN_GETHMENU, 0, 0);
    int count = menu ? GetMenuItemCount(menu) : 0;
    for (int item = 0; item < count; ++item) {
        wchar_t text[512];
        GetMenuStringW(menu, (UINT)item, text, 512, MF_BYPOSITION);
        PrintUtf8(text);
        printf("\n");
    }
    fflush(stdout);
    /* The menu's own keyboard handling picks the item, as a user with the keys would. */
    for (int step = 0; step <= index; ++step) {
        PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        Sleep(100);
    }
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
}

static int AnswerBox(const wchar_t* part, int button, DWORD timeout) {
    HWND box = WaitTopLevel(part, L"#32770", 1, timeout);
    if (!box)
        return 1;
    EnumChildWindows(box, PrintControl, 0);
    fflush(stdout);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return 0;
}

static double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER frequency) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)(now.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

/* Starts a program and measures, inside Wine, how long it takes to wait for input (the first
 * time its message loop is idle) and to show a visible window with the title. */
static int Launch(const wchar_t* title, DWORD timeout, int argc, char** argv) {
    wchar_t commandLine[4096] = L"";
    for (int i = 0; i < argc; ++i) {
        wcscat(commandLine, L"\"");
        wcsncat(commandLine, Wide(argv[i]), 1000);
        wcscat(commandLine, i + 1 < argc ? L"\" " : L"\"");
    }
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 1;
    DWORD idleResult = WaitForInputIdle(process.hProcess, timeout);
    double idle = Milliseconds(start, frequency);
    HWND window = WaitTopLevel(title, NULL, 1, timeout);
    double shown = Milliseconds(start, frequency);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    printf("idle_ms %.0f%s\nwindow_ms %.0f%s\n", idle, idleResult == 0 ? "" : " (no idle wait)",
           shown, window ? "" : " (no window)");
    return window ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const char* command = argv[1];
    const wchar_t* title = Wide(argv[2]);
    if (!strcmp(command, "find") && argc >= 4) {
        int want = argc >= 5 ? (!strcmp(argv[4], "visible") ? 1 : 0) : -1;
        HWND window = WaitTopLevel(title, NULL, want, (DWORD)atoi(argv[3]));
        if (!window)
            return 1;
        wchar_t text[1024];
        GetWindowTextW(window, text, 1024);
        printf("%p %d %d ", (void*)window, IsWindowVisible(window) ? 1 : 0,
               IsIconic(window) ? 1 : 0);
        PrintUtf8(text);
        printf("\n");
        return 0;
    }
    if (!strcmp(command, "gone") && argc >= 4) {
        DWORD start = GetTickCount();
        while (FindTopLevel(title, NULL, -1))
            if (GetTickCount() - start > (DWORD)atoi(argv[3]))
                return 1;
            else
                Sleep(100);
        return 0;
    }
    if (!strcmp(command, "menu") && argc >= 4)
        return ChooseMenuItem(atoi(argv[2]), (DWORD)atoi(argv[3]));
    if (!strcmp(command, "launch") && argc >= 5)
        return Launch(title, (DWORD)atoi(argv[3]), argc - 4, argv + 4);
    if (!strcmp(command, "box") && argc >= 5) {
        const char* name = argv[3];
        int button = !strcmp(name, "yes") ? IDYES : !strcmp(name, "no") ? IDNO : IDOK;
        return AnswerBox(title, button, (DWORD)atoi(argv[4]));
    }
    HWND window = FindTopLevel(title, NULL, -1);
    if (!window)
        return 1;
    if (!strcmp(command, "controls")) {
        EnumChildWindows(window, PrintControl, 0);
        return 0;
    }
    if (!strcmp(command, "places")) {
        EnumChildWindows(window, PrintControl, 1);
        return 0;
    }
    if (!strcmp(command, "screenshot") && argc >= 4)
        return Screenshot(window, argv[3]);
    if (!strcmp(command, "tray") && argc >= 4)
        return PostMessageW(window, WM_APP + 1, 0, (LPARAM)atoi(argv[3])) ? 0 : 1;
    if (!strcmp(command, "close"))
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if ((!strcmp(command, "send") || !strcmp(command, "post")) && argc >= 7) {
        for (int i = 3; i + 3 < argc; i += 4) {
            HWND control = GetDlgItem(window, atoi(argv[i]));
            UINT message = (UINT)strtoul(argv[i + 1], NULL, 0);
            WPARAM wParam = (WPARAM)strtoul(argv[i + 2], NULL, 0);
            LPARAM lParam = (LPARAM)strtol(argv[i + 3], NULL, 0);
            DWORD_PTR result = 0;
            if (!control)
                return 1;
            if (!strcmp(command, "post")) {
                if (!PostMessageW(control, message, wParam, lParam))
                    return 1;
                continue;
            }
            if (!SendMessageTimeoutW(control, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000,
                                     &result))
                return 1;
            printf("%ld\n", (long)(LONG_PTR)result);
        }
        return 0;
    }
    return 2;
}
