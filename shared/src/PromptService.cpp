/*
 * Routes prompts from any thread to one installed handler. install stores the handler with a
 * context object in a process-wide CThreadReceiver, and message and ask run the handler on that
 * context's thread, blocking the caller until it returns. With no context set, or with a null
 * handler, nothing is shown: the text goes to the log file and ask answers with the button
 * defaultOf picks. uninstall empties the receiver.
 */
#include "qzshared/PromptService.h"

#include "qzshared/KeyboardReturn.h"

#include "ThreadReceiver.h"
#include "qzshared/ErrorMessage.h"

namespace {

using HandlerPtr = std::shared_ptr<CPromptHandler>;

CThreadReceiver<HandlerPtr>& Receiver()
{
    static CThreadReceiver<HandlerPtr> receiver;
    return receiver;
}

void LogPrompt(const QString& text, const QString& caption)
{
    SendText2LogFile(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text, 0);
}

}  // namespace

void CPromptService::install(QObject* context, std::shared_ptr<CPromptHandler> handler)
{
    Receiver().Set(context, std::move(handler));
}

void CPromptService::uninstall()
{
    Receiver().Clear();
}

void CPromptService::message(const QString& text, const QString& caption, PromptIcon icon, QWidget* owner)
{
    bool shown = false;
    // Deliver reports only whether a context is set, not whether the handler is null, so the flag
    // records whether a box was really shown.
    Receiver().Deliver([&](const HandlerPtr& handler) {
        if (handler) {
            const CKeyboardReturn keyboard;  // the box closes over whatever window the user was in
            handler->message(text, caption, icon, owner);
            shown = true;
        }
    });
    if (!shown)
        LogPrompt(text, caption);
}

PromptButton CPromptService::ask(const QString& text, const QString& caption, PromptButtons buttons,
                                 PromptIcon icon, PromptButton defaultButton, QWidget* owner)
{
    const PromptButton fallback = defaultOf(buttons, defaultButton);
    PromptButton answer = fallback;
    bool asked = false;
    Receiver().Deliver([&](const HandlerPtr& handler) {
        if (handler) {
            const CKeyboardReturn keyboard;
            answer = handler->ask(text, caption, buttons, icon, fallback, owner);
            asked = true;
        }
    });
    if (!asked)
        LogPrompt(text, caption);
    return answer;
}

PromptButton CPromptService::defaultOf(PromptButtons buttons, PromptButton defaultButton)
{
    // Example: buttons Yes|No with default Cancel skip the requested default because it is not
    // offered, and the scan yields Yes; an empty set yields Ok.
    if (defaultButton != PromptNoButton && (buttons & defaultButton))
        return defaultButton;
    for (PromptButton button : {PromptOk, PromptYes, PromptNo, PromptAbort, PromptRetry, PromptIgnore, PromptCancel}) {
        if (buttons & button)
            return button;
    }
    return PromptOk;
}
