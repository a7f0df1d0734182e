// The prompt service: library code never opens a message box itself; it asks this service, which any thread
// may call. The installed handler runs on its context's thread; the caller waits for the answer.
// Without a handler the text goes to the log channel and the default button is the answer.
// A prompt may name its owner: the window that raised it, over which the handler shows it (null: the handler
// chooses). The owner is used on the handler's thread, so only that thread's callers name one.
#pragma once

#include <QString>

#include <memory>

class QObject;
class QWidget;

enum class PromptIcon { None, Information, Warning, Error, Question };

// Buttons as bits, so a question can offer several.
enum PromptButton : int {
    PromptNoButton = 0,
    PromptOk = 0x1,
    PromptCancel = 0x2,
    PromptYes = 0x4,
    PromptNo = 0x8,
    PromptAbort = 0x10,
    PromptRetry = 0x20,
    PromptIgnore = 0x40,
};
using PromptButtons = int;
constexpr PromptButtons PromptOkCancel = PromptOk | PromptCancel;
constexpr PromptButtons PromptYesNo = PromptYes | PromptNo;
constexpr PromptButtons PromptYesNoCancel = PromptYes | PromptNo | PromptCancel;
constexpr PromptButtons PromptRetryCancel = PromptRetry | PromptCancel;
constexpr PromptButtons PromptAbortRetryIgnore = PromptAbort | PromptRetry | PromptIgnore;

// What shows the prompts: the main program installs one with message boxes; tests install a scripted one.
class CPromptHandler {
public:
    virtual ~CPromptHandler() = default;
    virtual void message(const QString& text, const QString& caption, PromptIcon icon, QWidget* owner) = 0;
    virtual PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons, PromptIcon icon,
                             PromptButton defaultButton, QWidget* owner) = 0;
};

class CPromptService {
public:
    // handler runs on context's thread. Replaces an earlier handler.
    static void install(QObject* context, std::shared_ptr<CPromptHandler> handler);
    // Removes the handler after the prompts in flight have been answered (but not the one whose handler calls it).
    static void uninstall();

    static void message(const QString& text, const QString& caption, PromptIcon icon = PromptIcon::Information,
                        QWidget* owner = nullptr);
    // defaultButton PromptNoButton means the first of buttons in the order Ok, Yes, No, Abort, Retry, Ignore, Cancel.
    static PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons,
                            PromptIcon icon = PromptIcon::Question, PromptButton defaultButton = PromptNoButton,
                            QWidget* owner = nullptr);
    static PromptButton defaultOf(PromptButtons buttons, PromptButton defaultButton);
};
