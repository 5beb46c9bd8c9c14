#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class LocalizationManager;
class MotionPreference;
class QPushButton;
class QVariantAnimation;

// Runs a pulse at every tick of an interval; the view's own timer by default,
// a hand-driven one in tests.
class PulseTimer
{
public:
    virtual ~PulseTimer() = default;
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The open-guide button: its label on the accent colour in a rounded
// rectangle, drawn scaled about its centre.
class PulseButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PulseButton(QWidget *parent = nullptr);

    double scale() const { return m_scale; }
    void setScale(double scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale = 1.0;
};

// A small call to action for new users: a pulsing button that opens the
// quick-start guide and a quiet one that dismisses the prompt for good. Both
// write false to the setting; the open button then reports the tap.
class QuickStartPromptView : public QWidget
{
    Q_OBJECT
public:
    struct Binding
    {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    // Texts from `localization`; `motion` defaults to the desktop's
    // preference, `timer` to the view's own.
    QuickStartPromptView(LocalizationManager &localization, Binding showQuickStartHelpButton,
                         std::function<void()> onQuickStartTapped, std::shared_ptr<MotionPreference> motion = nullptr,
                         std::unique_ptr<PulseTimer> timer = nullptr, QWidget *parent = nullptr);
    ~QuickStartPromptView() override;

    PulseButton *openButton() const { return m_open; }
    QPushButton *dismissButton() const { return m_dismiss; }
    // The scale the running step heads for (1.0 at rest).
    double targetScale() const { return m_targetScale; }
    int pulseCount() const { return m_pulses; }
    bool isPulsing() const;

    // The button's colour, from the accent's hex text.
    static QColor accentColour();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startPulsing();
    void stopPulsing();
    void pulse();
    void animateTo(double scale);
    void retranslate();

    LocalizationManager &m_localization;
    Binding m_binding;
    std::function<void()> m_onQuickStartTapped;
    std::shared_ptr<MotionPreference> m_motion;
    std::unique_ptr<PulseTimer> m_timer;
    PulseButton *m_open;
    QPushButton *m_dismiss;
    QVariantAnimation *m_animation;
    double m_targetScale = 1.0;
    int m_pulses = 0;
    int m_pulsesInSeries = 0;
    // The window whose activation starts and ends a series.
    QPointer<QWidget> m_watchedWindow;
};
