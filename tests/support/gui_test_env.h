#pragma once
// wxWidgets for window tests (run under xvfb-run). Header-only.
//
// In a test file:
//     SL_GUI_TEST_ENVIRONMENT(wxApp)              // or your own wxApp class
// then build windows in the tests and use PumpEventsUntil to let posted events arrive.
//
// wx assertions fail the running test instead of opening a dialog that nobody closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/log.h>
#include <wx/window.h>

namespace sl_test {

class GuiTestEnvironment : public ::testing::Environment {
public:
    explicit GuiTestEnvironment(std::function<wxApp*()> makeApp) : makeApp_(std::move(makeApp)) {}

    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_test";
        static char* argv[] = {name, nullptr};
        // No accessibility bus on a test display: GTK would wait for it.
        if (!wxGetEnv("NO_AT_BRIDGE", nullptr)) wxSetEnv("NO_AT_BRIDGE", "1");
        // Log to the test output: a failed try logs an error, and wx's default target would
        // show it in a modal box that nobody closes.
        delete wxLog::SetActiveTarget(new wxLogStderr);  // wx deletes it again on clean-up
        wxLog::DontCreateOnDemand();
        // Opening the display can fail for a moment while other X clients start up; a
        // failed start deletes the application object, so each try brings a new one.
        for (int attempt = 0; attempt < 10 && !started_; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            wxApp::SetInstance(makeApp_());
            started_ = wxEntryStart(argc, argv);
        }
        ASSERT_TRUE(started_) << "cannot start wxWidgets (is DISPLAY set?)";
        // Start-up deleted the target set above; from now on the toolkit would make its own
        // (message boxes on Windows).
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler(&GuiTestEnvironment::FailOnAssert);
        // An active (not running) loop lets Yield and deferred destruction work.
        loop_ = new wxEventLoop;
        wxEventLoopBase::SetActive(loop_);
    }

    void TearDown() override {
        if (!started_) return;
        std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* window : left) window->Destroy();
        if (wxTheApp) wxTheApp->ProcessIdle();
        wxEventLoopBase::SetActive(nullptr);
        delete loop_;
        loop_ = nullptr;
        wxEntryCleanup();
    }

private:
    static void FailOnAssert(const wxString& file, int line, const wxString& func,
                             const wxString& cond, const wxString& msg) {
        ADD_FAILURE_AT(file.utf8_str().data(), line)
            << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
            << " " << msg.utf8_str().data();
    }

    std::function<wxApp*()> makeApp_;
    wxEventLoop* loop_ = nullptr;
    bool started_ = false;
};

// Handles pending events and idle work once (posted events, deferred Destroy, GTK).
inline void PumpEventsOnce() {
    if (!wxTheApp) return;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Pumps events until `done` holds; false when the hang guard ran out first.
inline bool PumpEventsUntil(const std::function<bool()>& done,
                            std::chrono::milliseconds hangGuard = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    for (;;) {
        PumpEventsOnce();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Pumps events for a while with no condition (lets late events arrive).
inline void PumpEventsFor(std::chrono::milliseconds span) {
    PumpEventsUntil([] { return false; }, span);
}

}  // namespace sl_test

#define SL_GUI_TEST_ENVIRONMENT(AppClass)                                                     \
    static ::testing::Environment* const sl_gui_test_environment_ =                           \
        ::testing::AddGlobalTestEnvironment(                                                  \
            new ::sl_test::GuiTestEnvironment([]() -> wxApp* { return new AppClass; }))
