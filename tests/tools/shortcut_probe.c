/* Makes and reads shortcuts through the shell link object of Windows (Wine), for the tests
 * that compare the host's link reader with it and for the committed link files.
 *
 *   shortcut_probe make <list>  each line "file|target|arguments|description|icon path|
 *                               icon index|working folder|hot key|show command" makes a link
 *                               with IShellLinkW::Set... and IPersistFile::Save; prints
 *                               "file|HRESULT of SetPath|HRESULT of Save".
 *   shortcut_probe read <list>  each line a link file; prints "file|error|target|description|
 *                               arguments|hot key|icon path|icon index|working folder|show
 *                               command", error being the Win32 code of a failed Load
 *                               (13 for a failure of the object itself) and 0 otherwise.
 * Lists and output are UTF-8; numbers decimal. */
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FIELDS 9

static void Wide(const char *text, WCHAR *wide) {
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 1024) == 0)
        wide[0] = 0;
}

static void PrintText(const WCHAR *wide) {
    char text[4096];
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, NULL, NULL) == 0)
        text[0] = 0;
    printf("|%s", text);
}

static IShellLinkW *NewLink(void) {
    IShellLinkW *link = NULL;
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                                (void **)&link)))
        return NULL;
    return link;
}

static void Make(char *line) {
    char *field[FIELDS];
    WCHAR wide[1024];
    int n = 0;
    field[n++] = line;
    for (char *p = line; *p != 0 && n < FIELDS; ++p)
        if (*p == '|') {
            *p = 0;
            field[n++] = p + 1;
        }
    if (n != FIELDS)
        return;
    IShellLinkW *link = NewLink();
    IPersistFile *file = NULL;
    if (link == NULL || FAILED(IShellLinkW_QueryInterface(link, &IID_IPersistFile,
                                                          (void **)&file))) {
        printf("%s|-1|-1\n", field[0]);
        return;
    }
    Wide(field[1], wide);
    HRESULT setPath = IShellLinkW_SetPath(link, wide);
    Wide(field[2], wide);
    IShellLinkW_SetArguments(link, wide);
    Wide(field[3], wide);
    IShellLinkW_SetDescription(link, wide);
    Wide(field[4], wide);
    IShellLinkW_SetIconLocation(link, wide, atoi(field[5]));
    Wide(field[6], wide);
    IShellLinkW_SetWorkingDirectory(link, wide);
    IShellLinkW_SetHotkey(link, (WORD)atoi(field[7]));
    IShellLinkW_SetShowCmd(link, atoi(field[8]));
    Wide(field[0], wide);
    HRESULT save = IPersistFile_Save(file, wide, TRUE);
    printf("%s|%ld|%ld\n", field[0], (long)setPath, (long)save);
    IPersistFile_Release(file);
    IShellLinkW_Release(link);
}

static void Read(const char *path) {
    WCHAR wide[1024], buffer[MAX_PATH];
    WIN32_FIND_DATAW found;
    IShellLinkW *link = NewLink();
    IPersistFile *file = NULL;
    if (link == NULL || FAILED(IShellLinkW_QueryInterface(link, &IID_IPersistFile,
                                                          (void **)&file))) {
        printf("%s|-1\n", path);
        return;
    }
    Wide(path, wide);
    HRESULT hr = IPersistFile_Load(file, wide, STGM_READ);
    if (FAILED(hr)) {
        printf("%s|%ld\n", path, HRESULT_FACILITY(hr) == FACILITY_WIN32 ? (long)HRESULT_CODE(hr)
                                                                       : 13L);
    } else {
        WORD hotKey = 0;
        int icon = 0, show = 0;
        printf("%s|0", path);
        buffer[0] = 0;
        IShellLinkW_GetPath(link, buffer, MAX_PATH, &found, SLGP_UNCPRIORITY);
        PrintText(buffer);
        buffer[0] = 0;
        IShellLinkW_GetDescription(link, buffer, MAX_PATH);
        PrintText(buffer);
        buffer[0] = 0;
        IShellLinkW_GetArguments(link, buffer, MAX_PATH);
        PrintText(buffer);
        IShellLinkW_GetHotkey(link, &hotKey);
        printf("|%u", hotKey);
        buffer[0] = 0;
        IShellLinkW_GetIconLocation(link, buffer, MAX_PATH, &icon);
        PrintText(buffer);
        printf("|%d", icon);
        buffer[0] = 0;
        IShellLinkW_GetWorkingDirectory(link, buffer, MAX_PATH);
        PrintText(buffer);
        IShellLinkW_GetShowCmd(link, &show);
        printf("|%d\n", show);
    }
    IPersistFile_Release(file);
    IShellLinkW_Release(link);
}

int main(int argc, char **argv) {
    char line[8192];
    if (argc != 3)
        return 2;
    FILE *list = fopen(argv[2], "r");
    if (list == NULL)
        return 2;
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    while (fgets(line, sizeof line, list) != NULL) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] == 0)
            continue;
        if (strcmp(argv[1], "make") == 0)
            Make(line);
        else
            Read(line);
    }
    fclose(list);
    CoUninitialize();
    return 0;
}
