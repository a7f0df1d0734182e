// The prompt service's handler in the program: message boxes over the main frame, or over the modal dialog that
// is open.
#pragma once

#include "qzshared/PromptService.h"

#include <QPointer>
#include <QWidget>

class CMessageBoxPrompts : public CPromptHandler {
public:
    explicit CMessageBoxPrompts(QWidget* parent);
    void message(const QString& text, const QString& caption, PromptIcon icon) override;
    PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons, PromptIcon icon,
                     PromptButton defaultButton) override;

private:
    QWidget* BoxParent() const;

    QPointer<QWidget> m_parent;
};
