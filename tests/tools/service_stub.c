/* A Windows service for the service tests: started by the Service Control Manager, it reports
 * itself running and ends when asked to stop. Its arguments are ignored, so a test can give
 * each service it makes a command line of its own. It ends by itself after two minutes, so a
 * test that fails before stopping it leaves nothing behind. */
#include <windows.h>

static SERVICE_STATUS_HANDLE statusHandle;
static HANDLE stopEvent;

static void Report(DWORD state) {
    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 1000 : 0;
    SetServiceStatus(statusHandle, &status);
}

static DWORD WINAPI Handler(DWORD control, DWORD type, void* data, void* context) {
    (void)type;
    (void)data;
    (void)context;
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(stopEvent);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

static void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
    statusHandle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", Handler, NULL);
    if (statusHandle == NULL)
        return;
    Report(SERVICE_RUNNING);
    WaitForSingleObject(stopEvent, 120000);
    Report(SERVICE_STOPPED);
}

int main(void) {
    SERVICE_TABLE_ENTRYW table[] = {{(wchar_t*)L"", ServiceMain}, {NULL, NULL}};
    stopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (stopEvent == NULL)
        return 1;
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
