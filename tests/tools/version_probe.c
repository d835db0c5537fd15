/* Asks Windows for the version resource of files: reads Windows paths, one a line, from the
 * file named by its argument, and prints for each "path|error|fixed file information", the
 * error being what GetFileVersionInfoSizeW leaves (0 when the resource was read) and the
 * fixed information the 13 double words of VS_FIXEDFILEINFO in hexadecimal ("-" when
 * VerQueryValueW of the root block gives none). The host tests compare their PE reader with
 * these answers. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Probe(const char *path) {
    WCHAR wide[4096];
    DWORD ignored = 0, size;
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) == 0) {
        printf("%s|%lu|-\n", path, (unsigned long)GetLastError());
        return;
    }
    SetLastError(0);
    size = GetFileVersionInfoSizeW(wide, &ignored);
    if (size == 0) {
        printf("%s|%lu|-\n", path, (unsigned long)GetLastError());
        return;
    }
    BYTE *block = malloc(size);
    void *value = NULL;
    UINT length = 0;
    if (block == NULL || !GetFileVersionInfoW(wide, 0, size, block)) {
        printf("%s|%lu|-\n", path, (unsigned long)GetLastError());
        free(block);
        return;
    }
    if (!VerQueryValueW(block, L"\\", &value, &length) || value == NULL ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        printf("%s|0|-\n", path);
        free(block);
        return;
    }
    DWORD fields[13];
    memcpy(fields, value, sizeof fields);
    printf("%s|0|", path);
    for (int i = 0; i < 13; ++i)
        printf(i == 0 ? "%08lX" : " %08lX", (unsigned long)fields[i]);
    printf("\n");
    free(block);
}

int main(int argc, char **argv) {
    char line[4096];
    if (argc < 2)
        return 2;
    FILE *list = fopen(argv[1], "r");
    if (list == NULL)
        return 3;
    while (fgets(line, sizeof line, list) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0')
            Probe(line);
    }
    fclose(list);
    return 0;
}
