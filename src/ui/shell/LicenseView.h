#pragma once

#include <QString>
#include <QWidget>

class LocalizationManager;
class QLabel;
class QPushButton;
class QScrollArea;

// The window "license": the licence notices of the open-source software
// Quillmoor contains, read from the resources each time it is shown.
class LicenseView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSize{600, 450};

    // Texts from `localization`; `path` is the notices file (the installed
    // one when empty).
    explicit LicenseView(LocalizationManager &localization, QString path = QString(), QWidget *parent = nullptr);
    ~LicenseView() override;

    // The notices shown, the failure sentence, or empty while loading.
    QString licenseContent() const { return m_licenseContent; }
    // Reads the file again, on the worker pool; shown when read.
    void loadLicenseText();

    bool isShowingSpinner() const;
    QPushButton *okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    LocalizationManager &m_localization;
    void showContent();

    QString m_path;
    QString m_licenseContent;
    quint64 m_reads = 0;
    QLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_spinnerPage;
    QWidget *m_textPage = nullptr;
    QPushButton *m_ok;
};
