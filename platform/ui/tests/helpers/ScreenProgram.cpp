// A program for the desktop start journey: shows one window filling the screen in one colour and
// runs until it is ended. With "file-first" its first thread opens a file through Qt before it
// draws anything, as a program that reads its settings or an image at start does.

#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QFile>

#include <cstring>

namespace {

constexpr COLORREF kShown = RGB(30, 120, 200);

LRESULT ShownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        HBRUSH brush = CreateSolidBrush(kShown);
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "file-first") == 0)
        QFile(QStringLiteral("/proc/self/status")).exists();
    WNDCLASS shown{};
    shown.lpfnWndProc = ShownProc;
    shown.lpszClassName = L"ShownProgram";
    RegisterClass(&shown);
    HWND hwnd = CreateWindowEx(0, L"ShownProgram", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                               nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
        return 1;
    MSG message{};
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return 0;
}
