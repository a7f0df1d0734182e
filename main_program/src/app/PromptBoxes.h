// The prompt service's handler in the program: message boxes over the window that raised them, else over the
// modal dialog that is open, else over the main frame.
#pragma once

#include "qzshared/PromptService.h"

#include <QPointer>
#include <QWidget>

class CMessageBoxPrompts : public CPromptHandler {
public:
    explicit CMessageBoxPrompts(QWidget* parent);
    void message(const QString& text, const QString& caption, PromptIcon icon, QWidget* owner) override;
    PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons, PromptIcon icon,
                     PromptButton defaultButton, QWidget* owner) override;

private:
    QWidget* BoxParent(QWidget* owner) const;

    QPointer<QWidget> m_parent;
};
