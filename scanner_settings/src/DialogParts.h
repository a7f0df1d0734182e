// Pieces every settings dialog shares: object names from resource ids, the white header band, the
// OK/Cancel/Help row and the help forwarding of the Help button and F1.
#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

// "idd_<id>" for dialogs and pages, "idc_<id>" for controls.
QString DialogName(int id);
QString ControlName(int id);
// Gives the widget its control name and answers it.
template <typename W>
W* Named(W* widget, int id)
{
    widget->setObjectName(ControlName(id));
    return widget;
}

QCheckBox* NamedCheckBox(QWidget* parent, const QString& text, int id);
// A number field whose arrows step by one, from the floor up to the largest int.
QSpinBox* NamedSpinBox(QWidget* parent, int id, int floor);

// The white band at the top of a dialog: a bold title, a subtitle and a picture on the right.
class CHeaderBand : public QWidget {
public:
    CHeaderBand(const QString& title, const QString& subtitle, int pictureId, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The line a dialog shows over its contents when the settings file behind them could not be read and shown
// stands in its place: the file, the reason and that a copy of the file is kept before OK writes over it. Null
// when problem is empty. Its object name is "unreadableFileLine".
QLabel* MakeUnreadableFileLine(QWidget* parent, const QString& path, const QString& problem, const QString& shown);

// The text of the box that tells a refused write: "Cannot write file "<path>": <reason>."
QString CannotWriteText(const QString& path, const QString& reason);

// OK (id 1, optionally with another text), Cancel (2) and Help (9); OK and Cancel call the dialog's accept() and
// reject(), Help asks the help service for the context.
QDialogButtonBox* MakeButtonRow(QDialog* dialog, int helpContext, const QString& okText = QString());
// F1 anywhere in the dialog asks the help service for the context.
void ForwardHelpKey(QDialog* dialog, int helpContext);
