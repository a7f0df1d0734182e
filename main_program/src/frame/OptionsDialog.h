// The Options dialog: the pages "Application" and "Data Source" edit the options record in place.
#pragma once

#include <QDialog>
#include <QWidget>

class CAppOptions;
class CViewEventBus;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// A digit-only number edit with up and down buttons; the buttons step by one within the range, typing is not
// limited (Apply clamps).
class CNumberEdit : public QWidget {
    Q_OBJECT
public:
    CNumberEdit(int editId, int spinId, int minimum, int maximum, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    // Reads the number, clamps it to the range, shows the clamped text and returns it.
    int ClampedValue();
    void SetValue(int value);
    // One step up (+1) or down (-1), clamped.
    void Step(int direction);

signals:
    void changed();

private:
    QLineEdit* m_edit;
    int m_minimum;
    int m_maximum;
};

class COptionPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Null when every value can be applied; else the field of the first that cannot, after telling the user why.
    virtual QWidget* RefusedField() { return nullptr; }
    virtual void Apply() = 0;
    bool IsModified() const { return m_modified; }

signals:
    void modified();

protected:
    void SetModified();
    void ClearModified() { m_modified = false; }

private:
    bool m_modified = false;
};

class COptionPageApp : public COptionPage {
    Q_OBJECT
public:
    COptionPageApp(CAppOptions* options, CViewEventBus* bus, QWidget* parent = nullptr);
    // The CDDB server's host and port are refused with their reason when they cannot be a server.
    QWidget* RefusedField() override;
    // Clamps the numbers, copies every control into the record, stores the CDDB server and tells every view
    // (code 9).
    void Apply() override;
    void UpdateEnabling();

private:
    void Changed();
    void BrowseFile(QLineEdit* edit, const QString& filter);
    QWidget* MakeCddbGroup();
    // Stores the server the fields name and shows it in them: an empty host stands for the default server,
    // "host:port" is taken apart.
    void ApplyCddbServer();

    CAppOptions* m_options;
    CViewEventBus* m_bus;
    QCheckBox* m_selectWholeLine;
    QCheckBox* m_gridLines;
    CNumberEdit* m_maxWindows;
    CNumberEdit* m_resultLimit;
    CNumberEdit* m_history;
    QCheckBox* m_playSound;
    QLineEdit* m_soundPath;
    QPushButton* m_soundBrowse;
    QCheckBox* m_splash;
    QCheckBox* m_tipOfDay;
    QCheckBox* m_folderContent;
    QCheckBox* m_windowPosition;
    QCheckBox* m_minimize;
    QCheckBox* m_otherViewer;
    QLineEdit* m_viewerPath;
    QPushButton* m_viewerBrowse;
    QLineEdit* m_cddbHost;
    CNumberEdit* m_cddbPort;
};

class COptionPageSrc : public COptionPage {
    Q_OBJECT
public:
    COptionPageSrc(CAppOptions* options, QWidget* parent = nullptr);
    // Copies the two texts into the record; they take effect at the next start.
    void Apply() override;

private:
    CAppOptions* m_options;
    QLineEdit* m_root;
    QPlainTextEdit* m_connection;
};

class COptions : public QDialog {
    Q_OBJECT
public:
    COptions(CAppOptions* options, CViewEventBus* bus, QWidget* parent = nullptr);
    COptionPageApp* AppPage() const { return m_app; }
    COptionPageSrc* SourcePage() const { return m_source; }
    QPushButton* ApplyButton() const { return m_apply; }

    void accept() override;

private:
    // Applies every page once each can apply its values; false, with nothing applied, when one cannot.
    bool ApplyPages();

    QTabWidget* m_tabs;
    COptionPageApp* m_app;
    COptionPageSrc* m_source;
    QPushButton* m_apply;
};
