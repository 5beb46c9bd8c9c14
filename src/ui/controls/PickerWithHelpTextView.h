#pragma once

// A drop-down for a setting with a fixed list of options, each with a line of
// help under its label (the no-voice-note policy, the file-name template). The
// button shows the current option's label on one line with a down chevron; a
// click opens a list below it with every option; choosing one selects it and
// closes the list. Esc or a click elsewhere closes the list and keeps the
// selection. Space, Return and Alt+Down open the list from the keyboard. To
// assistive technology it is a drop-down named by its label (give the label
// this picker as its buddy) whose value is the chosen option.

#include "controls/PickerOption.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>

class PickerRow;

class PickerWithHelpTextView : public QAbstractButton
{
    Q_OBJECT
public:
    // `listWidth` is the width of the open list (the button takes the width
    // its layout gives it). `selection` should be the value of one option.
    PickerWithHelpTextView(QList<PickerOption> options, QVariant selection, int listWidth, QWidget *parent = nullptr);
    ~PickerWithHelpTextView() override;

    const QList<PickerOption> &options() const { return m_options; }
    // New labels or help lines (another language, a name typed elsewhere);
    // the selection stays. An open list closes, so it never shows old texts.
    void setOptions(QList<PickerOption> options);
    QVariant selection() const { return m_selection; }
    // Emits selectionChanged when the value differs.
    void setSelection(const QVariant &value);
    // The label on the button: the selected option's, empty for none.
    QString selectedLabel() const;

    bool isPopoverShown() const;
    // The open list, or null.
    QFrame *popover() const { return m_popover; }
    void showPopover();
    void hidePopover();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A choice or setSelection changed the value.
    void selectionChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);

    QList<PickerOption> m_options;
    QVariant m_selection;
    int m_listWidth;
    QPointer<QFrame> m_popover;
};

// One option of the open list: its label, its help line under it, and a tint
// when it is the selected one. Clicked, or Return/Space while focused, to choose.
class PickerRow : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected CONSTANT)
public:
    PickerRow(const PickerOption &option, bool selected, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool hasHelpLine() const { return m_hasHelp; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_selected;
    bool m_hasHelp;
    bool m_keyboardFocus = false;
};

// A picker over a setting enumeration: one option per case, labels and help
// from the two functions, and `onChange` told of each new case.
template<SettingEnum E, typename Label, typename Help>
PickerWithHelpTextView *makeSettingPicker(E selection, Label label, Help helpText, int listWidth,
                                          std::function<void(E)> onChange, QWidget *parent = nullptr)
{
    auto *picker = new PickerWithHelpTextView(pickerOptions<E>(label, helpText), QVariant::fromValue(selection),
                                              listWidth, parent);
    QObject::connect(picker, &PickerWithHelpTextView::selectionChanged, picker,
                     [onChange = std::move(onChange)](const QVariant &value) {
                         if (onChange)
                             onChange(pickerValue<E>(value));
                     });
    return picker;
}
