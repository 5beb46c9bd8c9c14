#include "ui/controls/SymbolIcons.h"

#include "foundation/AppInfo.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>

#include <array>
#include <mutex>

namespace {

struct Symbol
{
    const char *name;
    // Icon-theme names to try, in order. Monochrome symbols list only
    // "-symbolic" icons: a coloured icon filled with one colour loses its
    // inner marks (the "!" of a warning triangle).
    std::array<const char *, 2> themeNames;
    // The file type whose icon the theme gives (tried before themeNames).
    const char *mimeType;
    bool monochrome;
};

constexpr Symbol kSymbols[] = {
    {"exclamationmark.triangle.fill", {"dialog-warning-symbolic", nullptr}, nullptr, true},
    {"chevron.down", {"go-down-symbolic", "pan-down-symbolic"}, nullptr, true},
    {"folder.fill", {"folder-symbolic", nullptr}, nullptr, true},
    {"folder.badge.plus", {"folder-new-symbolic", nullptr}, nullptr, true},
    // The themes' folder symbols are filled; the outline is ours alone.
    {"folder", {nullptr, nullptr}, nullptr, true},
    {"xmark", {"window-close-symbolic", nullptr}, nullptr, true},
    {"square", {"checkbox-symbolic", nullptr}, nullptr, true},
    {"checkmark.square", {"checkbox-checked-symbolic", nullptr}, nullptr, true},
    // The settings window's sidebar.
    {"doc.text", {"text-x-generic-symbolic", nullptr}, nullptr, true},
    {"list.bullet.rectangle", {"view-list-symbolic", nullptr}, nullptr, true},
    {"person.circle", {"avatar-default-symbolic", nullptr}, nullptr, true},
    {"wrench.and.screwdriver", {"applications-engineering-symbolic", nullptr}, nullptr, true},
    // The logs viewer and the debug tab.
    {"magnifyingglass", {"edit-find-symbolic", "system-search-symbolic"}, nullptr, true},
    {"arrow.down.circle", {"folder-download-symbolic", nullptr}, nullptr, true},
    {"ladybug", {"bug-symbolic", nullptr}, nullptr, true},
    {"info.circle", {"dialog-information-symbolic", nullptr}, nullptr, true},
    {"xmark.circle.fill", {"dialog-error-symbolic", nullptr}, nullptr, true},
    {"exclamationmark.triangle", {"dialog-warning-symbolic", nullptr}, nullptr, true},
    {"doc.on.doc", {"edit-copy-symbolic", nullptr}, nullptr, true},
    {"doc.on.doc.fill", {"edit-copy-symbolic", nullptr}, nullptr, true},
    {"trash.circle.fill", {"user-trash-symbolic", nullptr}, nullptr, true},
    {"bell.badge", {"preferences-system-notifications-symbolic", nullptr}, nullptr, true},
    // Sign-in and the account tab.
    {"film.stack", {"camera-video-symbolic", nullptr}, nullptr, true},
    {"eye.fill", {"view-reveal-symbolic", nullptr}, nullptr, true},
    {"eye.slash.fill", {"view-conceal-symbolic", nullptr}, nullptr, true},
    {"envelope.badge.shield.half.filled", {"mail-unread-symbolic", nullptr}, nullptr, true},
    {"checkmark.circle.fill", {"emblem-ok-symbolic", nullptr}, nullptr, true},
    {"doc.text.fill", {"x-office-document-symbolic", nullptr}, nullptr, true},
    {"checklist", {"view-list-symbolic", nullptr}, nullptr, true},
    {"sparkles", {nullptr, nullptr}, nullptr, true},
    {"speaker.wave.2.fill", {"audio-volume-high-symbolic", nullptr}, nullptr, true},
    {"checkmark", {"object-select-symbolic", nullptr}, nullptr, true},
    // The review sheet's advanced-settings disclosure and tester export.
    {"chevron.right", {"go-next-symbolic", "pan-end-symbolic"}, nullptr, true},
    {"arrow.down.doc", {"document-save-symbolic", nullptr}, nullptr, true},
    // The tutorial: its clips, the spoken-command demo, the help window. The
    // circled player symbols have no theme counterpart.
    {"play.circle.fill", {nullptr, nullptr}, nullptr, true},
    {"stop.circle.fill", {nullptr, nullptr}, nullptr, true},
    {"arrow.clockwise.circle.fill", {nullptr, nullptr}, nullptr, true},
    {"video", {"camera-video-symbolic", nullptr}, nullptr, true},
    {"doc.fill", {nullptr, nullptr}, nullptr, true},
    {"arrow.down", {"arrow-down-symbolic", nullptr}, nullptr, true},
    // Path items.
    {"item.folder", {"folder", nullptr}, nullptr, false},
    {"item.movie", {"video-x-generic", nullptr}, "video/mp4", false},
    {"item.file", {"text-x-generic", "unknown"}, nullptr, false},
    {"item.volume", {"drive-harddisk", nullptr}, nullptr, false},
};

const Symbol *find(const QString &name)
{
    for (const Symbol &symbol : kSymbols)
        if (name == QLatin1String(symbol.name))
            return &symbol;
    return nullptr;
}

QIcon themeIcon(const Symbol &symbol)
{
    QStringList names;
    if (symbol.mimeType) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(symbol.mimeType));
        names << type.iconName() << type.genericIconName();
    }
    for (const char *name : symbol.themeNames)
        if (name)
            names << QString::fromLatin1(name);
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

// The bundled picture's file, or nothing when the symbol has none. The
// bundled pictures do not change while the application runs: each symbol's
// file is looked for once, not at every pixmap a view paints.
QString bundledIconPath(const Symbol &symbol)
{
    static std::mutex mutex;
    static QHash<const Symbol *, QString> paths;
    std::lock_guard lock(mutex);
    const auto known = paths.constFind(&symbol);
    if (known != paths.cend())
        return *known;
    const QString path = AppInfo::resourcesDir() + QStringLiteral("/icons/symbols/") + QLatin1String(symbol.name)
        + QStringLiteral(".svg");
    return *paths.insert(&symbol, QFileInfo::exists(path) ? path : QString());
}

QIcon bundledIcon(const Symbol &symbol)
{
    const QString path = bundledIconPath(symbol);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

QStringList SymbolIcons::symbolNames()
{
    QStringList names;
    for (const Symbol &symbol : kSymbols)
        names << QString::fromLatin1(symbol.name);
    return names;
}

QIcon SymbolIcons::icon(const QString &name)
{
    const Symbol *symbol = find(name);
    if (!symbol)
        return {};
    QIcon icon = themeIcon(*symbol);
    return icon.isNull() ? bundledIcon(*symbol) : icon;
}

QString SymbolIcons::symbolName(PathIconKind kind)
{
    switch (kind) {
    case PathIconKind::none:
        return {};
    case PathIconKind::folder:
        return QStringLiteral("item.folder");
    case PathIconKind::movieFile:
        return QStringLiteral("item.movie");
    case PathIconKind::file:
        return QStringLiteral("item.file");
    case PathIconKind::volume:
        return QStringLiteral("item.volume");
    }
    return {};
}

QIcon SymbolIcons::icon(PathIconKind kind)
{
    const QString name = symbolName(kind);
    if (name.isEmpty())
        return {};
    QIcon picture = icon(name);
    // A theme without the clip's file type still shows the item as a folder.
    if (picture.isNull() && kind != PathIconKind::folder)
        picture = icon(PathIconKind::folder);
    return picture;
}

bool SymbolIcons::isMonochrome(const QString &name)
{
    const Symbol *symbol = find(name);
    return symbol && symbol->monochrome;
}

QPixmap SymbolIcons::pixmap(const QString &name, int size, const QColor &tint, qreal devicePixelRatio)
{
    const Symbol *symbol = find(name);
    if (!symbol || size <= 0)
        return {};
    const QSize square(size, size);
    QPixmap pixmap = themeIcon(*symbol).pixmap(square, devicePixelRatio);
    if (pixmap.isNull()) // no theme icon, or one that cannot be drawn here
        pixmap = bundledIcon(*symbol).pixmap(square, devicePixelRatio);
    if (symbol->monochrome && !pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()),
                         tint.isValid() ? tint : QGuiApplication::palette().color(QPalette::WindowText));
    }
    return pixmap;
}
