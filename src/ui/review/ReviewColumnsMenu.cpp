/*
 * Mirrors the sheet's column flags in a popup of checkable items and writes the user's choice back
 * to the sheet. The title and icon are redone on a language change and the items on each
 * aboutToShow; no flags are stored here, so the sheet stays their one owner. The sheet is held by
 * a QPointer: after its end the title stays as it was and the menu is left empty.
 */
#include "ui/review/ReviewColumnsMenu.h"

#include "foundation/LocalizationManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewColumns.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

// `sheet` must not be null here, since its localization manager is dereferenced for the
// connection; the later methods do check it.
ReviewColumnsMenuButton::ReviewColumnsMenuButton(CategorizeVideosSummary *sheet, QWidget *parent)
    : QToolButton(parent)
    , m_sheet(sheet)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("columnsMenuButton"));
    setAutoRaise(true);
    setFixedWidth(kWidth);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &ReviewColumnsMenuButton::rebuildMenu);
    connect(&sheet->localizationManager(), &LocalizationManager::changed, this, &ReviewColumnsMenuButton::retitle);
    retitle();
    rebuildMenu();
}

void ReviewColumnsMenuButton::paintEvent(QPaintEvent *)
{
    // The whole button opens the menu; the style's small arrow would sit in
    // the far corner of the fixed width, apart from the title.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Only this local option loses the flag. The button keeps its menu, so a click still opens it.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void ReviewColumnsMenuButton::retitle()
{
    if (!m_sheet)
        return;
    const QString title =
        m_sheet->localizationManager().localizedString(QStringLiteral("categorize_summary.columns_menu"));
    setText(title);
    setAccessibleName(title);
    const int size = fontMetrics().height();
    setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("checklist"), size,
                                      Theme::color(ThemeColor::primaryText, palette()), devicePixelRatioF())));
    setIconSize(QSize(size, size));
}

void ReviewColumnsMenuButton::rebuildMenu()
{
    // Clearing deletes the actions the menu owns, and their connections with them, so repeated
    // openings do not pile up items.
    m_menu->clear();
    if (!m_sheet)
        return;
    const ColumnVisibility flags = m_sheet->columnVisibility();
    const LocalizationManager &l10n = m_sheet->localizationManager();
    for (const ColumnsMenuEntry &entry : columnsMenuEntries(m_sheet->mode(), m_sheet->hasAnyTranscription())) {
        if (entry.isDivider()) {
            m_menu->addSeparator();
            continue;
        }
        // Dividers have left the loop by now, so the entry is expected to hold a column.
        const ColumnVisibility::Column column = *entry.column;
        QAction *item = m_menu->addAction(l10n.localizedString(ColumnVisibility::titleKey(column)));
        item->setCheckable(true);
        item->setChecked(flags.isShown(column));
        item->setData(int(column));
        QPointer<CategorizeVideosSummary> sheet = m_sheet;
        connect(item, &QAction::triggered, this, [sheet, column](bool checked) {
            if (!sheet)
                return;
            // The flags are read again at the click instead of reusing `flags` from the filling,
            // so a change made to another column in between is kept.
            ColumnVisibility next = sheet->columnVisibility();
            next.setShown(column, checked);
            sheet->setColumnVisibility(next);
        });
    }
}
