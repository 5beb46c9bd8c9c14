#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class SettingsManager;
class SettingsModelContainer;

// The window "settings": the settings view for the current settings, 990 x
// 600; while none are loaded, a 300 x 200 placeholder that loads them from the
// application's settings store.
class SettingsWindowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSettingsSize{990, 600};
    static constexpr QSize kPlaceholderSize{300, 200};

    // `container` is the store the placeholder loads from; `manager` the
    // shared one when null. `tab` names the tab to open on (the first when empty).
    explicit SettingsWindowView(std::shared_ptr<SettingsModelContainer> container, SettingsManager *manager = nullptr,
                                QString tab = QString(), QWidget *parent = nullptr);
    ~SettingsWindowView() override;

    bool isShowingPlaceholder() const { return m_showingPlaceholder; }
    QString initialTab() const { return m_tab; }
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsManager &manager() const;
    void rebuild();
    void retitle();
    void loadIfNeeded();

    std::shared_ptr<SettingsModelContainer> m_container;
    SettingsManager *m_manager;
    QString m_tab;
    QPointer<QWidget> m_content;
    bool m_showingPlaceholder = false;
    bool m_centred = false;
};
