# The native windows under Wine on a virtual display (scripts/test --windows starts one and
# names it in DISPLAY): their layout against the Qt dialog's, the dialog's buttons through the
# upgrade procedure, the RichEdit control's reading of RTF; and the whole upgrade through the
# real program.

# Clicks a button of a running program's window by its caption.
add_executable(win_button_clicker WindowsButtonClicker.cpp)
target_link_libraries(win_button_clicker PRIVATE rw_warnings)
target_link_options(win_button_clicker PRIVATE -municode)

rw_add_test(win_gui_tests
    SOURCES WindowsReleaseDialogTest.cpp WindowsProgressWindowsTest.cpp
            $<TARGET_OBJECTS:rw_gui_win32_resources>
    LIBS rw_app_win32 rw_gui_win32 rw_test_peers)

# Renew_Warden.exe against nginx serving a release signed with minisign: "Update now"
# installs it and "Launch Application" starts it, also through a second instance started with
# the administrator's consent when a file it removes is read-only; a tampered archive installs
# nothing; a
# release whose first launch fails is offered for return in a message box, Yes and No clicked.
add_test(NAME WindowsProgram.UpdateNowInstallsTheSignedReleaseUnderWine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/upgrade_end_to_end.py
            --updater $<TARGET_FILE:Renew_Warden>
            --clicker $<TARGET_FILE:win_button_clicker>
            --recorder $<TARGET_FILE:win_process_recorder>)
# Alone: a window of the same title in another test would take the clicks.
set_tests_properties(WindowsProgram.UpdateNowInstallsTheSignedReleaseUnderWine PROPERTIES
    TIMEOUT 300 RUN_SERIAL TRUE)

# A publisher's first week under Wine: three releases made by the Linux rw-publish, each
# installed through the real dialog; the user's files survive, the deltas are taken, a dropped
# file goes and the updater's arguments reach the application. Skipped without the Linux tool.
add_test(NAME WindowsProgram.PublishersFirstWeekUnderWine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/publisher_week_wine.py
            --updater $<TARGET_FILE:Renew_Warden>
            --clicker $<TARGET_FILE:win_button_clicker>
            --recorder $<TARGET_FILE:win_process_recorder>
            --publish ${RW_LINUX_RW_PUBLISH})
set_tests_properties(WindowsProgram.PublishersFirstWeekUnderWine PROPERTIES
    TIMEOUT 600 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

# A release withdrawn with the Linux rw-publish under Wine: installations of it go back to the
# older release through the real dialog, from their restore point or by downloading it; one of
# the older release sees nothing new. Skipped without the Linux tool.
add_test(NAME WindowsProgram.WithdrawnReleaseGoesBackUnderWine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/withdrawal_wine.py
            --updater $<TARGET_FILE:Renew_Warden>
            --clicker $<TARGET_FILE:win_button_clicker>
            --recorder $<TARGET_FILE:win_process_recorder>
            --publish ${RW_LINUX_RW_PUBLISH})
set_tests_properties(WindowsProgram.WithdrawnReleaseGoesBackUnderWine PROPERTIES
    TIMEOUT 600 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
