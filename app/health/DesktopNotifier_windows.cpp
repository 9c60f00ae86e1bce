#include "DesktopNotifier.h"
#include "HealthNotice.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

// windows.h first: shellapi.h builds on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

// A balloon of a notification area icon, through Shell_NotifyIconW, rather
// than QSystemTrayIcon: the timer's --collect runs on a QCoreApplication,
// without Qt's GUI modules, and a balloon needs no more than a hidden window
// of its own. Windows 10 and 11 show it as a toast with the program's icon
// and name; a toast of the WinRT API would need an app id registered with a
// Start menu shortcut, and headers MinGW does not have.

namespace vellmora {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
// How long the icon stays for a click on its balloon, unless Windows says
// before that the balloon has gone.
constexpr ULONGLONG kWaitForClickMs = 30'000;
const wchar_t kWindowClass[] = L"VellmoraNotice";

struct BalloonState
{
    bool gone = false;
    bool clicked = false;
};

LRESULT CALLBACK noticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kCallbackMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    auto *state = reinterpret_cast<BalloonState *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // NOTIFYICON_VERSION_4: the event in the low word of lParam.
    switch (LOWORD(lParam)) {
    case NIN_BALLOONUSERCLICK:
        state->clicked = true;
        state->gone = true;
        break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
        state->gone = true;
        break;
    default:
        break;
    }
    return 0;
}

// A message-only window for the icon's callbacks, unregistered again on
// every path.
class NoticeWindow
{
public:
    explicit NoticeWindow(BalloonState &state) : m_instance(GetModuleHandleW(nullptr))
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = noticeWindowProc;
        windowClass.hInstance = m_instance;
        windowClass.lpszClassName = kWindowClass;
        m_registered = RegisterClassExW(&windowClass) != 0;
        if (!m_registered)
            return;
        m_window = CreateWindowExW(0, kWindowClass, L"Vellmora", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, m_instance, nullptr);
        if (m_window)
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    }
    ~NoticeWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
        if (m_registered)
            UnregisterClassW(kWindowClass, m_instance);
    }
    NoticeWindow(const NoticeWindow &) = delete;
    NoticeWindow &operator=(const NoticeWindow &) = delete;

    HWND handle() const { return m_window; }
    HINSTANCE instance() const { return m_instance; }

private:
    HINSTANCE m_instance;
    bool m_registered = false;
    HWND m_window = nullptr;
};

// The icon in the notification area, removed again on every path.
class TrayIcon
{
public:
    explicit TrayIcon(NOTIFYICONDATAW &data) : m_data(data)
    {
        m_added = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
        if (m_added) {
            m_data.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &m_data);
        }
    }
    ~TrayIcon()
    {
        if (m_added)
            Shell_NotifyIconW(NIM_DELETE, &m_data);
    }
    TrayIcon(const TrayIcon &) = delete;
    TrayIcon &operator=(const TrayIcon &) = delete;

    bool added() const { return m_added; }

private:
    NOTIFYICONDATAW &m_data;
    bool m_added = false;
};

// text into a fixed field of the structure, cut with an ellipsis where it is
// longer: a balloon's text holds 255 characters.
template <std::size_t N> void copyInto(wchar_t (&field)[N], const QString &text)
{
    QString fitted = text;
    if (fitted.size() >= static_cast<qsizetype>(N))
        fitted = fitted.first(static_cast<qsizetype>(N) - 2) + QChar(0x2026);
    const qsizetype length = fitted.toWCharArray(field);
    field[length] = L'\0';
}

HICON programIcon(HINSTANCE instance, int metric)
{
    return static_cast<HICON>(LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON,
                                         GetSystemMetrics(metric), GetSystemMetrics(metric),
                                         LR_SHARED));
}

void waitForBalloon(const BalloonState &state)
{
    const ULONGLONG deadline = GetTickCount64() + kWaitForClickMs;
    while (!state.gone) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

} // namespace

// A balloon leaves the screen with this process, so there is never one to
// replace: notice.replaces plays no role here.
std::optional<quint32> showDesktopNotice(const HealthNotice &notice)
{
    BalloonState state;
    const NoticeWindow window(state);
    if (!window.handle())
        return std::nullopt;

    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window.handle();
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_INFO;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = programIcon(window.instance(), SM_CXSMICON);
    data.hBalloonIcon = programIcon(window.instance(), SM_CXICON);
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    copyInto(data.szTip, QStringLiteral("Vellmora"));
    copyInto(data.szInfoTitle, notice.title);
    copyInto(data.szInfo, notice.body);

    // No notification area (a session without Explorer): nothing to show.
    const TrayIcon icon(data);
    if (!icon.added())
        return std::nullopt;
    waitForBalloon(state);
    // The click's window is a new Vellmora: this process is a timer's run.
    if (state.clicked)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    return 0U;
}

} // namespace vellmora
