#pragma once

// The choices of a picker with a help line per option (PickerWithHelpTextView
// in ui/controls), and the thin bridge from a setting enumeration to them.

#include "foundation/SettingEnums.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

struct PickerOption
{
    QVariant value; // what the picker reports when the option is chosen
    QString label;
    std::optional<QString> helpText; // nothing: the row shows its label only
};

// One option per case of the enumeration, in case order; the value of an
// option is the case itself (read it back with pickerValue<E>).
template<SettingEnum E, typename Label, typename Help>
QList<PickerOption> pickerOptions(Label label, Help helpText)
{
    QList<PickerOption> options;
    for (E value : allCases<E>())
        options.append({QVariant::fromValue(value), label(value), helpText(value)});
    return options;
}

template<SettingEnum E>
E pickerValue(const QVariant &value)
{
    return value.value<E>();
}
