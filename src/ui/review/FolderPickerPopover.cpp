/*
 * Shows one FolderPickerModel and sends choices back to it: clicks and typing call the model, and
 * the model's change signals lead to refreshSearch or rebuildList, which read it afresh.
 * rebuildList replaces the whole list widget, so row pointers hold only until the next rebuild.
 * The event filter sits on the search field and on the rows and moves the keyboard focus among
 * them. Closing works from both ends: the model clearing showingDropdown closes the popover, and
 * hiding the popover clears it in the model.
 */
#include "ui/review/FolderPickerPopover.h"

#include "foundation/Localization.h"
#include "review/CategorizeVideosSummary.h"
#include "review/FolderPickerModel.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/review/FocusableTextField.h"
#include "ui/review/PopoverParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    Theme::applyTextRole(line, ThemeColor::separator);
    return line;
}

QPixmap symbol(const QWidget *widget, const char *name, int size, ThemeColor colour)
{
    return SymbolIcons::pixmap(QString::fromLatin1(name), size, Theme::color(colour, widget->palette()),
                               widget->devicePixelRatioF());
}

} // namespace

FolderPickerPopover::FolderPickerPopover(FolderPickerModel *model, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_model(model)
{
    setObjectName(QStringLiteral("folderPickerPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);

    // Search row.
    auto *searchRow = new QWidget(this);
    Theme::applyBackgroundRole(searchRow, ThemeColor::controlBackground);
    auto *search = new QHBoxLayout(searchRow);
    search->setContentsMargins(12, 8, 12, 8);
    search->setSpacing(6);
    auto *glass = new QLabel(searchRow);
    glass->setPixmap(symbol(this, "magnifyingglass", 12, ThemeColor::secondaryText));
    search->addWidget(glass);
    // The bindings hold the model weakly: once it is gone, the field reads an empty text and no
    // wish for focus, and its writes do nothing.
    QPointer<FolderPickerModel> guard(model);
    FocusableTextField::Bindings bindings;
    bindings.text = [guard] { return guard ? guard->searchText() : QString(); };
    bindings.setText = [guard](const QString &text) {
        if (guard)
            guard->setSearchText(text);
    };
    bindings.isFocused = [guard] { return guard && guard->isSearchFieldFocused(); };
    bindings.setIsFocused = [guard](bool focused) {
        if (guard)
            guard->setIsSearchFieldFocused(focused);
    };
    m_search = new FocusableTextField(QStringLiteral("Find folder..."), bindings, searchRow);
    m_search->installEventFilter(this);
    m_search->setAccessibleName(m_search->placeholderText());
    search->addWidget(m_search, 1);
    m_clear = new QToolButton(searchRow);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(QIcon(symbol(this, "xmark.circle.fill", 14, ThemeColor::secondaryText)));
    m_clear->setToolTip(localizedString(QStringLiteral("Clear search")));
    m_clear->setAccessibleName(localizedString(QStringLiteral("Clear search")));
    // Leaves the focus in the search field when pressed; losing it would end the editing and clear
    // the model's focus flag.
    m_clear->setFocusPolicy(Qt::NoFocus);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->setSearchText(QString());
    });
    search->addWidget(m_clear);
    stack->addWidget(searchRow);
    stack->addWidget(divider(this));

    // The list.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(200);
    m_scroll->setMaximumHeight(300);
    stack->addWidget(m_scroll, 1);

    // Reset.
    m_resetSection = new QWidget(this);
    auto *resetStack = new QVBoxLayout(m_resetSection);
    resetStack->setContentsMargins(0, 0, 0, 0);
    resetStack->setSpacing(0);
    resetStack->addWidget(divider(m_resetSection));
    auto *resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(12, 8, 12, 8);
    resetRow->addStretch(1);
    m_reset = new QPushButton(localizedString(QStringLiteral("Reset")), m_resetSection);
    m_reset->setAutoDefault(false);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->reset();
    });
    resetRow->addWidget(m_reset);
    resetStack->addLayout(resetRow);
    stack->addWidget(m_resetSection);

    connect(model, &FolderPickerModel::availableFoldersChanged, this, &FolderPickerPopover::rebuildList);
    connect(model, &FolderPickerModel::isLoadingChanged, this, &FolderPickerPopover::rebuildList);
    // Typing comes back here too: the field writes the model, the model signals, and refresh finds
    // equal text and leaves the cursor alone.
    connect(model, &FolderPickerModel::searchTextChanged, this, [this] {
        refreshSearch();
        rebuildList();
    });
    connect(model, &FolderPickerModel::isSearchFieldFocusedChanged, this, &FolderPickerPopover::refreshSearch);
    connect(model, &FolderPickerModel::showingDropdownChanged, this, [this] {
        if (m_model && !m_model->showingDropdown())
            close();
    });
    refreshSearch();
    rebuildList();
}

void FolderPickerPopover::refreshSearch()
{
    if (!m_model)
        return;
    m_search->refresh();
    m_clear->setVisible(!m_model->searchText().isEmpty());
}

// The agent row is left out. rebuildList sets a status only when it adds no folder rows, so the
// result holds one kind or the other.
QStringList FolderPickerPopover::listedTexts() const
{
    QStringList texts;
    for (const PopoverRow *row : m_folderRows)
        texts.append(row->text());
    if (m_status)
        texts.append(m_status->text());
    return texts;
}

void FolderPickerPopover::rebuildList()
{
    if (!m_model)
        return;
    // Kept across the swap so that a rebuild does not throw the user back to the top.
    const int scrollTop = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // These point into the list about to be deleted, so they are reset before the new one is
    // filled.
    m_agentRow = nullptr;
    m_folderRows.clear();
    m_status = nullptr;
    const QStringList current = m_model->relativePath();

    if (m_model->showAskZuliOption()) {
        m_agentRow = new PopoverRow(m_model->agentText(),
                                    symbol(this, "sparkles", fontMetrics().height(), ThemeColor::purple), list);
        m_agentRow->setItalic(true);
        m_agentRow->setMarked(current.isEmpty());
        m_agentRow->installEventFilter(this);
        connect(m_agentRow, &PopoverRow::clicked, this, [this] {
            if (m_model)
                m_model->chooseAgent();
        });
        rows->addWidget(m_agentRow);
        rows->addWidget(divider(list));
    }

    // Adds the single row shown in place of folders and records its label in m_status. A given
    // leading widget is reparented to the row and replaces the icon, so icon may be null then.
    const auto statusRow = [&](const char *icon, ThemeColor colour, const QString &text, QWidget *leading) {
        auto *row = new QWidget(list);
        row->setMinimumHeight(100);
        auto *layout = new QHBoxLayout(row);
        const int pad = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(8);
        if (leading) {
            leading->setParent(row);
            layout->addWidget(leading, 0, Qt::AlignTop);
        } else {
            auto *mark = new QLabel(row);
            mark->setPixmap(symbol(this, icon, fontMetrics().height(), colour));
            layout->addWidget(mark, 0, Qt::AlignTop);
        }
        m_status = new QLabel(text, row);
        m_status->setTextFormat(Qt::PlainText);
        layout->addWidget(m_status, 1, Qt::AlignTop);
        rows->addWidget(row);
    };

    if (m_model->isLoading()) {
        statusRow(nullptr, ThemeColor::secondaryText, localizedString(QStringLiteral("Loading…")),
                  new BusyIndicator(fontMetrics().height()));
    } else {
        const QList<QStringList> folders = m_model->filteredFolders();
        // Without a search text there are no folders to offer at all; with one, the search merely
        // matched none.
        if (folders.isEmpty()) {
            if (m_model->searchText().isEmpty())
                statusRow("exclamationmark.triangle", ThemeColor::orange,
                          localizedString(QStringLiteral("No folders found")), nullptr);
            else
                statusRow("magnifyingglass", ThemeColor::orange, localizedString(QStringLiteral("No matching folders")),
                          nullptr);
        }
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QStringList path = folders[i];
            // The path Trips, 2024 reads as Trips / 2024. The click passes on the captured path
            // rather than this text, since a folder name could hold the separator itself.
            auto *row = new PopoverRow(path.join(QStringLiteral(" / ")), {}, list);
            row->setMarked(path == current);
            row->installEventFilter(this);
            connect(row, &PopoverRow::clicked, this, [this, path] {
                if (m_model)
                    m_model->chooseFolder(path);
            });
            rows->addWidget(row);
            m_folderRows.append(row);
            if (path != folders.last())
                rows->addWidget(divider(list));
        }
    }
    rows->addStretch(1);
    // takeWidget gives up ownership, so the old list is deleted here, with its rows and their
    // connections. On the first build it returns null and delete does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(list);
    m_scroll->verticalScrollBar()->setValue(scrollTop);
    m_resetSection->setVisible(m_model->isEdited());
}

// The arrow keys follow this order; a status row is not a choice and is absent.
QList<PopoverRow *> FolderPickerPopover::choiceRows() const
{
    QList<PopoverRow *> rows;
    if (m_agentRow)
        rows.append(m_agentRow);
    rows.append(m_folderRows);
    return rows;
}

// Sees a key before the watched widget does; returning true keeps it from that widget.
bool FolderPickerPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // A row reached by keyboard may lie outside the visible part; for the search field the
        // cast gives null.
        if (auto *row = qobject_cast<PopoverRow *>(watched))
            m_scroll->ensureWidgetVisible(row, 0, 0);
        return QFrame::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QList<PopoverRow *> rows = choiceRows();
    // Arrow keys may carry the keypad modifier, which is ignored here: keypad Down counts as
    // plain, Shift+Down does not.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (watched == m_search) {
        if (plain && key->key() == Qt::Key_Down && !rows.isEmpty()) {
            rows.constFirst()->setFocus(Qt::TabFocusReason);
            return true;
        }
        return QFrame::eventFilter(watched, event);
    }
    auto *row = qobject_cast<PopoverRow *>(watched);
    const qsizetype at = row ? rows.indexOf(row) : -1;
    if (at < 0)
        return QFrame::eventFilter(watched, event);
    // Swallowed on the last row too, or the button's own arrow handling would move the focus
    // elsewhere.
    if (plain && key->key() == Qt::Key_Down) {
        if (at + 1 < rows.size())
            rows[at + 1]->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (plain && key->key() == Qt::Key_Up) {
        if (at > 0)
            rows[at - 1]->setFocus(Qt::BacktabFocusReason);
        else
            m_search->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    const QString text = key->text();
    // Space is left out because it presses the row, and text typed with Ctrl or Alt because it may
    // be a shortcut. Return yields a control character, which is not printable, so it also stays
    // with the row.
    if (key->key() == Qt::Key_Backspace
        || (!text.isEmpty() && text.at(0).isPrint() && text != QStringLiteral(" ")
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
        // Typing on a row goes on with the search.
        m_search->setFocus(Qt::OtherFocusReason);
        // The key is sent again so that it is not lost with the change of focus: typing b on a row
        // adds b to the search. With a Tab reason above, QLineEdit would select its text and the
        // key would replace it. The copy passes through this same filter, which lets it reach the
        // field.
        QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                            ushort(key->count()));
        QCoreApplication::sendEvent(m_search, &forwarded);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void FolderPickerPopover::showUnder(const QRect &cell)
{
    // A cell 120 wide gives 200, one of 320 gives 320 and one of 650 gives 400.
    const int width = std::clamp(cell.width(), kMinWidth, kMaxWidth);
    setFixedWidth(width);
    adjustSize();
    m_anchor = cell;
    move(cell.bottomLeft() + QPoint(0, 2));
    show();
    // Must follow show: the field takes no focus while hidden, so the constructor's refresh could
    // not give it any.
    refreshSearch();
}

void FolderPickerPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (m_model)
        m_model->setShowingDropdown(false);
}

void FolderPickerPopover::mousePressEvent(QMouseEvent *event)
{
    // A click on the cell it opened from closes it without opening it again.
    if (!rect().contains(event->position().toPoint()) && m_anchor.contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // The base handler closes a popup on a press outside it, so the attribute has to be set
    // before. Presses away from the cell keep their usual replay.
    QFrame::mousePressEvent(event);
}
