#include "review/TagPicker.h"

#include "review/ReviewCells.h"

void changeTagCheckbox(const TagSelectionBinding &binding, const QStringList &availableTags, const QString &tag,
                       bool checked)
{
    QStringList raw = binding.get();
    if (checked)
        raw.append(tag);
    else
        raw.removeAll(tag);
    binding.set(raw);
    binding.set(canonicalTagOrder(binding.get(), availableTags));
    if (binding.onChange)
        binding.onChange(binding.get());
}
