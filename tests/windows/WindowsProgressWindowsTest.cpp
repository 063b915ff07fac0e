// The native progress windows, the credentials dialog and the start-up's windows under Wine:
// a user's clicks arrive from a timer while the window's modal loop runs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestPeers.h"
#include "app/Win32StartupWindows.h"
#include "gui/win32/ArchiveProgressWindow.h"
#include "gui/win32/Controls.h"
#include "gui/win32/CredentialsDialog.h"
#include "gui/win32/DownloadWindow.h"
#include "gui/win32/MessageLoop.h"
#include "gui/win32/ProgressWindows.h"
#include "gui/win32/WaitWindow.h"
#include "gui/win32/WindowSystem.h"
#include "platform/WideText.h"

namespace {

// Opens the window system before each test and keeps it as a member, so it outlives the windows
// and timers that are local to the test body.
class WindowsProgressWindowsTest : public ::testing::Test {
  protected:
    WindowsProgressWindowsTest() {
        std::string why;
        // A failed opening leaves the pointer null, which is why each test of this fixture asserts
        // it first.
        windowSystem = Win32WindowSystem::Open(why);
    }
    std::unique_ptr<Win32WindowSystem> windowSystem;
};

// Runs `act` once, `delayMs` after the main thread's loop next runs, as a user's action.
class LaterOnMainThread {
  public:
    // The timer belongs to no window, so its message goes to the creating thread and Fire runs
    // when that thread's loop dispatches it, a modal loop included. There is one slot for the
    // action: a second object made before the first has fired would replace its action.
    LaterOnMainThread(UINT delayMs, std::function<void()> act) {
        pending() = std::move(act);
        timer_ = SetTimer(nullptr, 0, delayMs, &LaterOnMainThread::Fire);
    }
    // Stops a timer that has not fired by the end of the scope, so that an action holding
    // references to the test's locals cannot run after them.
    ~LaterOnMainThread() { KillTimer(nullptr, timer_); }

  private:
    // A timer procedure gets no pointer of the caller's, so the action waits in a static where
    // Fire can reach it.
    static std::function<void()>& pending() {
        static std::function<void()> act;
        return act;
    }
    static void CALLBACK Fire(HWND, UINT, UINT_PTR timer, DWORD) {
        // A Windows timer repeats until it is killed. It is stopped, and the slot emptied, before
        // the action runs, so a message loop inside the action cannot start it a second time.
        KillTimer(nullptr, timer);
        if (auto act = std::exchange(pending(), {})) act();
    }
    UINT_PTR timer_;
};

// This thread's top-level window of the class and title given (null matches any): other tests
// may show windows of the same title at the same time.
HWND OwnWindow(const wchar_t* className, const wchar_t* title) {
    struct Search {
        const wchar_t* className;
        const wchar_t* title;
        HWND found = nullptr;
    } search{className, title};
    // Only this thread's windows are listed. The lambda has no captures, as a Windows callback
    // must be a plain function, so the search travels through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            wchar_t text[256] = L"";
            wchar_t kind[256] = L"";
            GetWindowTextW(window, text, 256);
            GetClassNameW(window, kind, 256);
            // TRUE goes on to the next window, while FALSE below stops at the first match.
            if ((s->title && lstrcmpW(text, s->title) != 0) ||
                (s->className && lstrcmpW(kind, s->className) != 0))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Posts the click of the button with `caption` in this thread's window titled `title`.
bool Click(const wchar_t* title, const wchar_t* caption) {
    const HWND window = OwnWindow(nullptr, title);
    if (window == nullptr) return false;
    // Looks at direct children only, and the caption must match with its mnemonic mark, if it has
    // one.
    const HWND button = FindWindowExW(window, nullptr, L"Button", caption);
    if (button == nullptr) return false;
    // Posted and not sent: the call returns before the click is handled, and the window sees it
    // only when its thread next handles messages.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    return true;
}

// What the control shows, pixel by pixel.
std::vector<std::uint32_t> PixelsOf(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    const HDC screen = GetDC(control);
    const HDC memory = CreateCompatibleDC(screen);
    // Made from the control's context, because a new memory context holds a one-pixel monochrome
    // bitmap and would give a bitmap without colours.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a context, and a selected one cannot be
    // deleted either.
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A negative height asks for the rows from top to bottom.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    // At 32 bits a pixel the rows need no padding, so width times height values are exactly
    // enough: a control of 10 by 4 pixels gives 40.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(client.right * client.bottom));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(client.bottom), pixels.data(), &info,
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(control, screen);
    return pixels;
}

// The progress windows as the upgrade's steps open them, over no owner.
struct OwnerlessWindows : IProgressWindows {
    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) override {
        return MakeDownloadWindow(nullptr, std::move(cancel));
    }
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) override {
        return MakeArchiveProgressWindow(nullptr, kind);
    }
};

// The outer height, with the title bar and the frame, not that of the client area.
int Height(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    return frame.bottom - frame.top;
}

TEST_F(WindowsProgressWindowsTest, TheInstallationRunsInAWindowWithoutCancel) {
    ASSERT_TRUE(windowSystem);
    // Starts as true so that the check after the run fails if the window's form was never reached.
    bool cancelShown = true;
    int outerHeight = 0;
    std::string item;
    OwnerlessWindows windows;
    const StepOutcome outcome = RunArchiveJobInWindow(
        ArchiveJobKind::Installation,
        [&](ArchiveJobMonitor& monitor) {
            monitor.ShowItem("one.zip");
            monitor.ArchiveProgress(42.5);
            // Looked up inside the job, since the window is there only while the job runs. The
            // space at the front belongs to the title.
            const HWND window = OwnWindow(nullptr, L" Install in progress...");
            EXPECT_NE(window, nullptr);
            // The job sees only the monitor interface. The casts lead from it to the presenter and
            // on to the form with the controls, and give null when another kind stands behind it.
            auto* presenter = dynamic_cast<ArchiveProgressWindowPresenter*>(&monitor);
            auto* own =
                presenter ? dynamic_cast<TFormZipProgress*>(&presenter->Drawing()) : nullptr;
            if (own != nullptr) {
                cancelShown = IsWindowVisible(own->BitBtnCancel) != FALSE;
                item = ControlText(own->LabelFilename);
                // The bar's position is a whole number, so 42.5 percent shows as 42.
                EXPECT_EQ(SendMessageW(own->Gauge1, PBM_GETPOS, 0, 0), 42);
            }
            outerHeight = Height(window);
            return StepOutcome::Done();
        },
        windows);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_FALSE(cancelShown);
    EXPECT_EQ(item, "one.zip");
    EXPECT_EQ(outerHeight, 81);
}

TEST_F(WindowsProgressWindowsTest, CancelStopsTheBackupFromInsideItsProgress) {
    ASSERT_TRUE(windowSystem);
    int reports = 0;
    OwnerlessWindows windows;
    const StepOutcome outcome = RunArchiveJobInWindow(
        ArchiveJobKind::Backup,
        [&](ArchiveJobMonitor& monitor) {
            // The click is already waiting in the queue before the first progress report. The job
            // runs on the window's own thread, so nothing reacts until a report lets the messages
            // through.
            EXPECT_TRUE(Click(L" Save in progress...", L"Cancel"));
            // The click is seen once the window handles its messages, at a progress report.
            while (!monitor.StopRequested() && reports < 100) monitor.ArchiveProgress(++reports);
            // If the click never took effect, the loop would stop at 100 reports and the job would
            // end as done, failing both checks below.
            return monitor.StopRequested() ? StepOutcome::Cancelled() : StepOutcome::Done();
        },
        windows);
    EXPECT_EQ(outcome.Status, StepStatus::Cancelled);
    EXPECT_LT(reports, 100);
}

TEST_F(WindowsProgressWindowsTest, CancelEndsADownloadAtOnce) {
    ASSERT_TRUE(windowSystem);
    TempDir dir;
    WriteFile(dir / "www/big.zip", std::string(4 << 20, 'x'));
    // The file has 4 MiB and the server sends 64 KiB a second, so the whole would take about 64
    // seconds. The click after 1.5 seconds falls well within the download.
    NginxServer nginx("root " + PeerPath(dir / "www") + ";\nlimit_rate 64k;\n");
    DownloadSettings settings;
    settings.network.access = HttpAccess::Direct;
    std::vector<DownloadItem> items(1);
    items[0].name = "big.zip";
    items[0].url = nginx.Url("/big.zip");
    items[0].path = dir / "big.zip";
    ReleaseFileDownload download(items, settings);
    std::string name;
    // Set up before the window exists, because RunDownloadInWindow returns only when the download
    // has ended. The timer fires from the message loop in between.
    const LaterOnMainThread cancel(1500, [&] {
        const HWND window = OwnWindow(nullptr, L" Download in progress...");
        const HWND label = FindWindowExW(window, nullptr, L"Static", nullptr);
        // The first static text of the window is the one that shows the file's name.
        if (label != nullptr) name = ControlText(label);
        EXPECT_TRUE(Click(L" Download in progress...", L"Cancel"));
    });
    OwnerlessWindows windows;
    const StepOutcome outcome = RunDownloadInWindow(download, windows);
    EXPECT_EQ(outcome.Status, StepStatus::Cancelled);
    EXPECT_EQ(name, "big.zip");
}

TEST_F(WindowsProgressWindowsTest, TheCredentialsDialogGivesWhatWasTyped) {
    ASSERT_TRUE(windowSystem);
    const DownloadAuthRequest request{true, "proxy.example", "Staff only"};
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // AskForCredentials does not return until the dialog is closed, so the typing and the
        // click must be arranged before it is called.
        const LaterOnMainThread type(100, [ok] {
            const HWND dialog = OwnWindow(nullptr, L" Proxy authentication");
            const HWND user = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
            // The search goes on after the first edit field, so the order of the two fields
            // decides which is the user and which the password.
            const HWND password = FindWindowExW(dialog, user, L"Edit", nullptr);
            SetWindowTextW(user, L"jos\u00e9");
            SetWindowTextW(password, L"s3cret");
            EXPECT_TRUE(Click(L" Proxy authentication", ok ? L"OK" : L"Cancel"));
        });
        const auto credentials = AskForCredentials(nullptr, request);
        // Both fields are filled in either round, so Cancel must drop what was typed and give an
        // empty result.
        ASSERT_EQ(credentials.has_value(), ok);
        if (ok) {
            // The wide character U+00E9 comes back as the two UTF-8 bytes C3 A9.
            EXPECT_EQ(credentials->user, "jos\xc3\xa9");
            EXPECT_EQ(credentials->password, "s3cret");
        }
    }
}

// A plain test without the fixture, which would open the window system before the first two
// checks.
TEST(WindowsStartupWindows, NothingOfTheWindowSystemBeforeAWindowIsNeeded) {
    Win32StartupWindows windows;
    WNDCLASSEXW info{};
    // Windows reads the structure's size to know its version, so it is set before the calls.
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(ProgramInstance(), L"RenewWardenWindow", &info));
    EXPECT_FALSE(GetClassInfoExW(ProgramInstance(), L"RenewWardenQueue", &info));

    ASSERT_TRUE(windows.Open());
    windows.ShowWaitWindow();
    const HWND wait = OwnWindow(L"RenewWardenWindow", nullptr);
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(IsWindowVisible(wait));
    RECT client;
    GetClientRect(wait, &client);
    // Compared with scaled sizes, so the check does not depend on the screen's resolution setting.
    EXPECT_EQ(client.right, Scale(173));
    EXPECT_EQ(client.bottom, Scale(27));
    // The animation lies two levels down: the inner call takes the wait window's first child, the
    // outer one looks for the control inside it.
    const HWND animation = FindWindowExW(FindWindowExW(wait, nullptr, nullptr, nullptr), nullptr,
                                         ANIMATE_CLASSW, nullptr);
    ASSERT_NE(animation, nullptr);
    // The clip plays: what the control shows changes while the main thread waits.
    const std::vector<std::uint32_t> first = PixelsOf(animation);
    bool moved = false;
    // Up to 30 pictures a tenth of a second apart, so a clip that stands still fails after about
    // three seconds. The loop ends at the first picture that differs.
    for (int tenth = 0; tenth < 30 && !moved; ++tenth) {
        Sleep(100);
        // Sleep handles no messages, so those that have gathered are handled here before the next
        // picture is taken.
        ProcessPendingMessages();
        moved = PixelsOf(animation) != first;
    }
    EXPECT_TRUE(moved);
    windows.HideWaitWindow();
    // Hiding keeps the window in existence. Only FreeWaitWindow destroys it, which the last check
    // shows.
    EXPECT_FALSE(IsWindowVisible(wait));
    windows.FreeWaitWindow();
    EXPECT_FALSE(IsWindow(wait));
}

}  // namespace
