// The plain functions through which the scanner opens the create-media-image wizard and the job window.
#include "qzctlgset/SettingsDialogs.h"

#include "JobWnd.h"
#include "SetupVolume.h"
#include "SettingsUi.h"

int32_t qzSetupParsing(void* stateBlock, QWidget* parent)
{
    auto* state = static_cast<QZ_SHARED_PARSER*>(stateBlock);
    if (!state || !state->job)
        return 1;
    CSetupVolume wizard(state, DialogParent(parent));
    if (CSettingsUi::current().runDialog(wizard) == QDialog::Accepted)
        return 0;
    state->job->action = QZ_JOB_CANCELLED;
    return 1;
}

int32_t qzCreateJobWindow(void* stateBlock)
{
    auto* state = static_cast<QZ_SHARED_PARSER*>(stateBlock);
    if (!state)
        return 1;
    // The window that receives the end notices owns the job window, which so stays in front of it.
    auto* receiver = qobject_cast<QWidget*>(state->endNoticeReceiver.data());
    auto* window = new CJobWnd(state, receiver ? receiver->window() : nullptr);
    state->jobWindow = window;
    state->jobSink = window;
    window->show();
    // It takes the keyboard from the main window behind it, so that keys reach the scan's window.
    window->raise();
    window->activateWindow();
    return 0;
}
