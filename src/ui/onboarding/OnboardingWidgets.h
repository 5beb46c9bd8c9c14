#pragma once

// Small pieces the wizard and its pages share.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class LocalizationManager;
class LocalizedText;

namespace Onboarding {

// The size of the pages' running text.
inline constexpr qreal kTextSize = 14;
// The padding around every page's content.
inline constexpr int kPagePadding = 24;

// A wrapping text of `key` in the pages' text size.
LocalizedText *pageText(const QString &key, LocalizationManager *manager, QWidget *parent);

} // namespace Onboarding

// A one-pixel line in the separator colour, across (horizontal) or down.
class OnboardingDivider : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingDivider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A button that looks like a link: its title underlined in the link colour,
// no bezel, the pointing hand over it.
class OnboardingLinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OnboardingLinkButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
